// SOURCE_DATE_EPOCH holds the stamps that create and add store: a run checks it before it
// writes anything.
#pragma once

namespace arv {

// False after the message when it is set to something that is no moment.
bool SourceDateUsable();

}  // namespace arv
