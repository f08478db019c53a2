// The framework's exception family. Inside a component failures travel as these exceptions;
// every component boundary turns the exception in flight into a result code
// (exception_mapping.h), so none of them ever leaves a component.
#pragma once

#include <cstdint>
#include <exception>
#include <ios>
#include <memory>
#include <string_view>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/result_codes.h"

namespace orx {

// Virtual operations in slot order: the destructors, what (the class name), GetDescription,
// Throw, Clone. The exception owns its message and its nested exception.
class Exception : public std::exception {
public:
    // `file` names the throw site and must have static lifetime: it is not copied.
    Exception(const char* file, std::int32_t line) : file_(file), line_(line) {}
    // Copies file, line, sub-code and message, and clones the nested exception.
    Exception(const Exception& other);
    Exception& operator=(const Exception&) = delete;
    ~Exception() override;

    // A new text; for this class a copy of the message.
    virtual string_t GetDescription() const;
    // Throws a copy typed as the class that the nearest ExceptionBase layer names.
    [[noreturn]] virtual void Throw() const = 0;
    // A heap copy of the same class as Throw throws.
    virtual Exception* Clone() const = 0;

    const char* GetFile() const { return file_; }
    std::int32_t GetLine() const { return line_; }
    std::int32_t GetSubCode() const { return sub_code_; }
    void SetSubCode(std::int32_t sub_code) { sub_code_ = sub_code; }

    // Free text added by the thrower; empty by default. The message holds no allocator, so an
    // exception never outlives the memory of its text.
    const string_t& GetMessage() const { return message_; }
    void SetMessage(std::u16string_view message)
    {
        message_.assign(message.data(), static_cast<std::uint32_t>(message.size()));
    }

    // The earlier exception held as the cause (a clone of `cause`), or null.
    const Exception* GetNested() const { return nested_.get(); }
    void SetNested(const Exception& cause);

    using Manipulator = std::ios_base& (*)(std::ios_base&);

protected:
    // The steps of message building (ExceptionBase's appends). Building the message of an error
    // must not lose the error, so none of them throws: a step that fails (memory) appends
    // nothing and the message keeps what earlier steps added.

    // Narrow text read as UTF-8; a byte that starts no well-formed sequence becomes U+FFFD.
    void AppendNarrowText(const char* text) noexcept;
    // The number as a standard wide stream writes it with the message's format flags.
    void AppendInteger(std::int32_t value) noexcept;
    // Changes the format flags for the integers appended after it (std::hex, std::dec, ...).
    void ApplyManipulator(Manipulator manipulator) noexcept;
    // The units of `text` up to its first zero unit, surrogates as they are.
    void AppendText(const string_t& text) noexcept;

private:
    const char* file_;
    std::int32_t line_;
    std::int32_t sub_code_ = 0;
    string_t message_;
    std::unique_ptr<Exception> nested_;
    // Decimal until a manipulator changes it; only message building reads it.
    std::ios_base::fmtflags message_format_ = std::ios_base::dec;
};

// The layer between a class and its base that supplies Throw and Clone for that class, and the
// appends that build its message after construction; each returns the exception as its own
// class, so that a thrown chain keeps it:
//     throw CheckResultFailedException(file, line, result) << "clsid = " << std::hex << clsid;
template <class Derived, class Base>
class ExceptionBase : public Base {
public:
    using Base::Base;

    [[noreturn]] void Throw() const override { throw static_cast<const Derived&>(*this); }
    Exception* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }

    // Null appends nothing.
    Derived& operator<<(const char* text) noexcept
    {
        this->AppendNarrowText(text);
        return static_cast<Derived&>(*this);
    }
    Derived& operator<<(std::int32_t value) noexcept
    {
        this->AppendInteger(value);
        return static_cast<Derived&>(*this);
    }
    Derived& operator<<(Exception::Manipulator manipulator) noexcept
    {
        this->ApplyManipulator(manipulator);
        return static_cast<Derived&>(*this);
    }
    Derived& operator<<(const string_t& text) noexcept
    {
        this->AppendText(text);
        return static_cast<Derived&>(*this);
    }
};

class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
public:
    ResultCodeException(const char* file, std::int32_t line, result_t result)
        : ExceptionBase(file, line), result_(result)
    {
    }

    const char* what() const noexcept override { return "ResultCodeException"; }
    // The message and ": " (when there is a message), then the code as "0x" and eight
    // lower-case hexadecimal digits, and its text in parentheses.
    string_t GetDescription() const override;
    result_t GetResult() const { return result_; }

private:
    result_t result_;
};

class GetInterfaceException : public ExceptionBase<GetInterfaceException, ResultCodeException> {
public:
    GetInterfaceException(iid_t iid, const char* file, std::int32_t line, result_t result)
        : ExceptionBase(file, line, result), iid_(iid)
    {
    }

    const char* what() const noexcept override { return "GetInterfaceException"; }
    // The result-code description, ": iid = 0x" and the interface id in eight hexadecimal digits.
    string_t GetDescription() const override;
    iid_t GetIid() const { return iid_; }

private:
    iid_t iid_;
};

class CheckResultFailedException
    : public ExceptionBase<CheckResultFailedException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "CheckResultFailedException"; }
};

// Throws CheckResultFailedException for the check at source:line when the result is a failure.
inline void ThrowIfFailed(result_t result, const char* source, std::int32_t line)
{
    if (Failed(result)) throw CheckResultFailedException(source, line, result);
}

class InvalidResultException : public ExceptionBase<InvalidResultException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "InvalidResultException"; }
};

class InvalidArgumentException
    : public ExceptionBase<InvalidArgumentException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "InvalidArgumentException"; }
};

class SystemException : public ExceptionBase<SystemException, ResultCodeException> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "SystemException"; }
};

namespace datetime {

// No ExceptionBase layer of its own: thrown again or cloned it becomes a SystemException.
class TimeSystemError : public SystemException {
public:
    using SystemException::SystemException;
    const char* what() const noexcept override { return "TimeSystemError"; }
};

}  // namespace datetime

class CheckFailedException : public ExceptionBase<CheckFailedException, Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "CheckFailedException"; }
};

class BadQueryInterfaceException : public ExceptionBase<BadQueryInterfaceException, Exception> {
public:
    BadQueryInterfaceException(iid_t iid, const char* file, std::int32_t line)
        : ExceptionBase(file, line), iid_(iid)
    {
    }

    const char* what() const noexcept override { return "BadQueryInterfaceException"; }
    // The message and ": " (when there is a message), then "iid = 0x" and eight hexadecimal digits.
    string_t GetDescription() const override;
    iid_t GetIid() const { return iid_; }

private:
    iid_t iid_;
};

class RuntimeError : public ExceptionBase<RuntimeError, Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "RuntimeError"; }
};

namespace contract {

class Exception : public ExceptionBase<contract::Exception, orx::Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "contract::Exception"; }
};

class RequireViolation : public ExceptionBase<RequireViolation, contract::Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "RequireViolation"; }
};

class InvariantViolation : public ExceptionBase<InvariantViolation, contract::Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "InvariantViolation"; }
};

class EnsureViolation : public ExceptionBase<EnsureViolation, contract::Exception> {
public:
    using ExceptionBase::ExceptionBase;
    const char* what() const noexcept override { return "EnsureViolation"; }
};

}  // namespace contract

// Not an orx::Exception: the failure mapping treats it as any other std::exception.
class LockError : public std::exception {
public:
    const char* what() const noexcept override { return "LockError"; }
};

// Source names and lines of the framework headers' throw sites. They are part of the texts
// that traces show, so they are fixed and do not follow the actual source files.
namespace throw_site {

constexpr const char* kObjClient = "objclient";
constexpr std::int32_t kObjClientLine = 110;
constexpr const char* kQueryInterfaceCast = "query_interface_cast";
constexpr std::int32_t kQueryInterfaceCastLine = 55;
constexpr const char* kLockTraits = "lock_traits";
constexpr std::int32_t kLockTraitsLockLine = 58;
constexpr std::int32_t kLockTraitsUnlockLine = 63;
constexpr const char* kThreadSharedContext = "thread_shared_context";
constexpr std::int32_t kThreadSharedContextLine = 28;

}  // namespace throw_site
}  // namespace orx
