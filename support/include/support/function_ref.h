#pragma once

// FunctionRef: a callable passed down to be called during the call it is given to, and never kept: its
// address and one plain function pointer, no allocation and no copy of the callable. For a visitor called
// once for each of many thousand items, where std::function's call through its manager costs more than
// the visit.
//
//     void ForEachName(qv::FunctionRef<void(std::string_view)> each);
//     ForEachName([&](std::string_view name) { names.push_back(std::string(name)); });
//
// The callable must outlive the FunctionRef: take one as a parameter, not as a member or a local made
// from a temporary.

#include <memory>
#include <type_traits>
#include <utility>

namespace qv {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename Fn>
    requires(!std::is_same_v<std::remove_cvref_t<Fn>, FunctionRef> &&
             std::is_invocable_r_v<R, std::remove_reference_t<Fn>&, Args...>) FunctionRef(Fn&& fn)
    noexcept // NOLINT(google-explicit-constructor): given as a lambda is given
        : m_object(const_cast<void*>(static_cast<const void*>(std::addressof(fn)))),
          m_call([](void* object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<Fn>*>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return m_call(m_object, std::forward<Args>(args)...); }

private:
    void* m_object;
    R (*m_call)(void*, Args...);
};

} // namespace qv
