// The registry of shared state the shell keeps for the program: the setup hook hands it the one
// AppState and the command handler asks for it by type. It owns what it holds until the process
// ends. Not locked: registration happens on the main thread before the first command is queued, and
// lookups happen one command at a time after that.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace zk::calls {

class StateRegistry {
 public:
  // Returns false (and drops `value`) when a state of this type is already registered.
  template <class T>
  bool manage(std::unique_ptr<T> value) {
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) return false;
    it->second = std::shared_ptr<void>(std::move(value));
    return true;
  }

  template <class T>
  T* try_get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace zk::calls
