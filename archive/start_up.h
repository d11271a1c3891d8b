// How every run of the system readies the archive reader.
#pragma once

// Leaves only the archive reader's own error texts registered and resets the process's decoder.
// A program registers its own texts after this.
void StartArchiveServices();
