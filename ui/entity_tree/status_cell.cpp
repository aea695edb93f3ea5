#include "ui/entity_tree/status_cell.h"


// Between two lines of a status text on one line.
constexpr const char* kLineJoint = " \u00b7 ";

std::string status_cell_display(const char* text) {
  std::string shown;
  if (text == nullptr) return shown;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '\n') {
      shown.push_back(*p);
    } else if (p[1] != '\0' && p != text) {
      shown += kLineJoint;
    }
  }
  return shown;
}
