// readOnce: what many threads of a build ask for by a key, made once, by the
// first thread to ask, while the others wait for that one and then share it
// (the templates of a build, the posts of a glob). A making that fails is
// not kept, so each later asking tries again and gets its own failure, made
// where it asked.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "threadSafety.h"

namespace pavimero {

template <typename Value>
class ReadOnce {
 public:
  // Sets `value` to the value of `key`, calling `make(std::shared_ptr<Value>&)`
  // to make it when there is none yet; returns what `make` returned (a
  // failure has empty() false, and leaves no value), or a success.
  template <typename Make>
  auto get(std::string_view key, std::shared_ptr<const Value>& value, Make&& make)
      -> decltype(make(std::declval<std::shared_ptr<Value>&>())) {
    std::shared_ptr<Slot> slot;
    {
      MutexLock lock(mutex_);
      auto found = slots_.find(key);
      if (found == slots_.end()) found = slots_.emplace(key, std::make_shared<Slot>()).first;
      slot = found->second;
    }
    MutexLock lock(slot->mutex);
    if (!slot->value) {
      std::shared_ptr<Value> made;
      auto result = make(made);
      if (!result.empty()) return result;
      slot->value = std::move(made);
    }
    value = slot->value;
    return {};
  }

 private:
  struct Slot {
    Mutex mutex;  // held while the value is made, so it is made once
    std::shared_ptr<const Value> value GUARDED_BY(mutex);
  };
  Mutex mutex_;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> slots_ GUARDED_BY(mutex_);
};

}  // namespace pavimero
