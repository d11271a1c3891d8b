// The program's resources: dialog templates and icons, registered by number.
#include "platform/windows/user.h"
#include "platform/windows/window_backend.h"

namespace {

constexpr int kMaxResources = 8;

struct TemplateEntry {
  uint16_t id;
  const DialogTemplate* dialog;
};
struct IconEntry {
  uint16_t id;
  const IconImage* icon;
};

// Id 0 marks a free slot, which is how these static tables start out.
TemplateEntry templates[kMaxResources];
IconEntry icons[kMaxResources];

// A known id is replaced in place, or its slot freed when the resource is null, so no id appears
// twice. A new id takes the first free slot and is ignored when all eight are taken. Only the
// pointer is kept, so the resource must outlive its entry.
template <typename Entry, typename Resource>
void Register(Entry (&table)[kMaxResources], uint16_t id, const Resource* resource) {
  for (Entry& entry : table) {
    if (entry.id == id && entry.id != 0) {
      if (resource == nullptr)
        entry = Entry{};
      else
        entry = Entry{id, resource};
      return;
    }
  }
  if (resource == nullptr || id == 0) return;
  for (Entry& entry : table) {
    if (entry.id == 0) {
      entry = Entry{id, resource};
      return;
    }
  }
}

}  // namespace

void RegisterDialogTemplate(uint16_t id, const DialogTemplate* dialog) {
  Register(templates, id, dialog);
}

void RegisterIcon(uint16_t id, const IconImage* icon) {
  Register(icons, id, icon);
}

const DialogTemplate* FindDialogTemplate(uint16_t id) {
  for (const TemplateEntry& entry : templates) {
    // Testing for 0 keeps a lookup from matching a free slot.
    if (entry.id == id && id != 0) return entry.dialog;
  }
  return nullptr;
}

const IconImage* FindIcon(uint16_t id) {
  for (const IconEntry& entry : icons) {
    if (entry.id == id && id != 0) return entry.icon;
  }
  return nullptr;
}
