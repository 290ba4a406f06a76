#pragma once
// One process-wide instance of T, made on first use under a once flag: by GetInstance with the
// default constructor or by Init with arguments, whichever runs first.
#include <memory>
#include <mutex>

template <typename T>
class Singleton {
public:
  static T& GetInstance() {
    std::call_once(flag(), [] { holder().reset(new T()); });
    return *holder();
  }
  template <typename... Args>
  static T& Init(Args&&... args) {
    std::call_once(flag(), [&] { holder().reset(new T(std::forward<Args>(args)...)); });
    return *holder();
  }

private:
  static std::once_flag& flag() {
    static std::once_flag f;
    return f;
  }
  static std::unique_ptr<T>& holder() {
    static std::unique_ptr<T> h;
    return h;
  }
};
