/*
 * Holds the current key set behind a mutex. check copies the shared pointer under the lock, so the
 * set it compares against stays alive even if replaced meanwhile.
 */
#include "ApiKeySlot.h"

ApiKeySlot::Check ApiKeySlot::check(const std::string& authorization) const {
  std::shared_ptr<const ApiKeys> keys;
  {
    std::lock_guard lock(mutex_);
    if (unloadable_) return Check::Unavailable;
    // Null keys, as constructed or replaced, refuse every header.
    keys = keys_;
  }
  // Compared outside the lock: a reload does not wait for checks in progress.
  return keys && keys->accepts(authorization) ? Check::Accepted : Check::Refused;
}

void ApiKeySlot::replace(std::shared_ptr<const ApiKeys> keys) {
  std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
  unloadable_ = false;
}

void ApiKeySlot::markUnloadable() {
  std::lock_guard lock(mutex_);
  keys_.reset();
  unloadable_ = true;
}

bool ApiKeySlot::available() const {
  std::lock_guard lock(mutex_);
  return !unloadable_;
}
