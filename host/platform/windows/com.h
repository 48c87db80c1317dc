#pragma once
// The small pieces of COM the backend needs: an owning pointer, UTF-8 <-> UTF-16, and
// handler objects made from lambdas.
#include <objbase.h>
#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/windows/win_text.h"

namespace movra::platform::win {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  // Takes a reference of its own.
  static ComPtr retain(T* p) {
    if (p != nullptr) p->AddRef();
    ComPtr out;
    out.p_ = p;
    return out;
  }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what it held first.
  T** put() {
    reset();
    return &p_;
  }
  template <typename U>
  ComPtr<U> query(const GUID& iid) const {
    ComPtr<U> out;
    if (p_ != nullptr && FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(out.put())))) out.reset();
    return out;
  }

 private:
  T* p_ = nullptr;
};

// UTF-8 and UTF-16 through the host's one converter.
using movra::win::narrow;
using movra::win::widen;
// A string the callee allocated with CoTaskMemAlloc, as UTF-8; frees it.
std::string take(LPWSTR text);
// A copy in CoTaskMemAlloc memory, as a COM getter hands it out.
LPWSTR co_copy(std::wstring_view text);

// A COM object implementing one callback interface (Invoke) with a function.
template <typename Interface, typename Signature = decltype(&Interface::Invoke)>
class Callback;

template <typename Interface, typename Owner, typename... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;
  Callback(const GUID& iid, Function f) : iid_(iid), f_(std::move(f)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_ ? f_(args...) : S_OK; }

 private:
  ~Callback() = default;
  GUID iid_;
  Function f_;
  std::atomic<ULONG> refs_{1};
};

// A new handler holding one reference, which the returned pointer owns.
template <typename Interface, typename F>
ComPtr<Interface> callback(const GUID& iid, F&& f) {
  using Impl = Callback<Interface>;
  ComPtr<Interface> out;
  *out.put() = new Impl(iid, typename Impl::Function(std::forward<F>(f)));
  return out;
}

}  // namespace movra::platform::win
