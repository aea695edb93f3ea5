// Texts that many stored descriptions have in common, kept once. On a
// domain of thousands of endpoints most of them name one of a few topics
// and types, and the endpoints of a type share its metastring; each stored
// description would otherwise hold its own copy of each text, a small
// allocation apiece.
//
// A shared text is the malloc'd text of the first description that had it
// (monitor/shared_pool.h). share() gives a description's text member the
// shared copy of its text (freeing the one it had); unshare() hands it back
// before the description is released through its type support, so that
// free_sample frees exactly what the type support allocated. A member whose text is not the shared copy (a
// description made elsewhere, or one whose text was replaced in place) is
// left as it is, its own. Guarded by the monitor's description_lock.
#pragma once
#include <cstddef>

#include "monitor/shared_pool.h"

class SharedTexts {
 public:
  // Replaces *member (owned by its description, or null) with the shared
  // copy of its text.
  void share(char** member) {
    if (*member != nullptr) texts_.share(member);
  }
  // Drops the description's use of *member and sets it to null when it is
  // the shared copy; otherwise leaves it.
  void unshare(char** member) {
    if (*member != nullptr) texts_.unshare(member);
  }
  // Empties *member, whether it is the shared copy (its use dropped) or
  // its own (freed): how a stored description's text is taken away or
  // replaced in place.
  void clear(char** member) {
    unshare(member);
    if (*member != nullptr) release(*member);
    *member = nullptr;
  }
  // Distinct texts kept.
  size_t size() const { return texts_.size(); }

 private:
  // noexcept: the map then keeps no hash beside each text (a smaller
  // node for each distinct text).
  struct TextHash {
    size_t operator()(const char* text) const noexcept;
  };
  struct TextEqual {
    bool operator()(const char* a, const char* b) const;
  };
  static void release(char* text);

  SharedPool<char*, TextHash, TextEqual, &SharedTexts::release> texts_;
};

// Shares or unshares the texts of an endpoint description: its topic name,
// type name and metastring. Null texts (a null description) are left
// alone. A stored description's text is changed in place only through
// SharedTexts::clear (registry_clear_text).
template <typename Description>
void shared_texts_share(SharedTexts* texts, Description* description) {
  if (texts == nullptr || description == nullptr) return;
  texts->share(&description->topic_name);
  texts->share(&description->type_name);
  texts->share(&description->metastring);
}
template <typename Description>
void shared_texts_unshare(SharedTexts* texts, Description* description) {
  if (texts == nullptr || description == nullptr) return;
  texts->unshare(&description->topic_name);
  texts->unshare(&description->type_name);
  texts->unshare(&description->metastring);
}
