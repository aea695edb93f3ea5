// Texts that many stored descriptions have in common, kept once. On a
// domain of thousands of endpoints most of them name one of a few topics,
// and the endpoints of a type share its metastring; each stored
// description would otherwise hold its own copy of each text, a small
// allocation apiece.
//
// A shared text is one malloc'd block: a use count, then the text. share()
// gives a description's text member the shared copy of its text (freeing the
// one it had); unshare() hands it back before the description is released
// through its type support, so that free_sample frees exactly what the type
// support allocated. A member whose text is not the shared copy (a
// description made elsewhere, or one whose text was replaced in place) is
// left as it is, its own. Guarded by the monitor's description_lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_set>

class SharedTexts {
 public:
  SharedTexts() = default;
  SharedTexts(const SharedTexts&) = delete;
  SharedTexts& operator=(const SharedTexts&) = delete;
  ~SharedTexts();

  // Replaces *member (owned by its description, or null) with the shared
  // copy of its text. Keeps the description's own copy when memory for a
  // new shared one cannot be had.
  void share(char** member);
  // Drops the description's use of *member and sets it to null when it is
  // the shared copy; otherwise leaves it.
  void unshare(char** member);
  // Distinct texts kept.
  size_t size() const { return texts_.size(); }

 private:
  struct TextHash {
    size_t operator()(const char* text) const;
  };
  struct TextEqual {
    bool operator()(const char* a, const char* b) const;
  };
  // The texts (each the text part of its block), found by their contents.
  std::unordered_set<char*, TextHash, TextEqual> texts_;
};

// Shares or unshares the texts of an endpoint description: its topic name
// and metastring. Null texts (a null description) are left alone. The type
// name stays the description's own: it may be freed and cleared in place.
template <typename Description>
void shared_texts_share(SharedTexts* texts, Description* description) {
  if (texts == nullptr || description == nullptr) return;
  texts->share(&description->topic_name);
  texts->share(&description->metastring);
}
template <typename Description>
void shared_texts_unshare(SharedTexts* texts, Description* description) {
  if (texts == nullptr || description == nullptr) return;
  texts->unshare(&description->topic_name);
  texts->unshare(&description->metastring);
}
