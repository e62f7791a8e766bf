#pragma once
// The one exception type of the system and the classes that fix its code for recurring failures.
// Thrown where a failure is detected, caught at the command boundary, where the error message
// goes back to the central server.

#include "foundation/qvMessage.h"

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

#include <fmt/format.h>

class qvException : public std::exception {
public:
    explicit qvException(qvErrorCode inCode);
    explicit qvException(const qvErrorMessage& inMessage);
    qvException(qvErrorCode inCode, const char* inText);
    // The text ends at its first zero byte, as a C string would.
    qvException(qvErrorCode inCode, const std::string& inText);
    template <typename V, typename... Rest>
    qvException(qvErrorCode inCode, std::string_view inText, char inParam, const V& inValue, const Rest&... inRest)
        : errorMessage(inCode, inText, inParam, inValue, inRest...) {
        static_assert(sizeof...(Rest) <= 4, "at most three parameters");
        errorMessage.getText(itsWhat);
    }
    qvException(const qvException&) = default;
    qvException& operator=(const qvException&) = default;
    ~qvException() override = default;

    const char* what() const noexcept override { return itsWhat.c_str(); }
    qvErrorCode getCode() const { return errorMessage.getErrorValue(); }
    bool equalText(const char* inText) const { return errorMessage.equalText(inText); }

    qvErrorMessage errorMessage;

private:
    std::string itsWhat;
};

// The support contact address that ends every support notice (a build setting).
const char* qvSupportAddress();

// Support notices: complete texts (the address and the full stop included).
std::string qvSupportNoticeInternal();        // "An internal error occurred.  Please notify …"
std::string qvSupportNoticeInternalAt();      // … in "$f" line "$l".  Please notify …
std::string qvSupportNoticeInternalError();   // … internal error "$e" occurred.  Please notify …
std::string qvSupportNoticeUnspecified();     // … unspecified error "$e" occurred.  Please notify …
std::string qvSupportNoticeUnexpected();      // … unexpected exception "$e" occurred.  Please notify …

namespace qv::ex {

template <qvErrorCode kCode, typename Base = qvException>
class Exception : public Base {
public:
    static constexpr qvErrorCode kErrorCode = kCode;
    Exception() : Base(kCode) {}
    explicit Exception(const std::string& inText) : Base(kCode, inText) {}
    explicit Exception(const char* inText) : Base(kCode, inText) {}
    template <typename V, typename... Rest>
    Exception(std::string_view inText, char inParam, const V& inValue, const Rest&... inRest)
        : Base(kCode, inText, inParam, inValue, inRest...) {}
};

// Built from a code and a text with `{}` placeholders; such a message has no parameters.
class FormattedException : public qvException {
public:
    template <typename... Args>
    FormattedException(qvErrorCode inCode, fmt::format_string<Args...> inFormat, Args&&... inArgs)
        : qvException(inCode, fmt::format(inFormat, std::forward<Args>(inArgs)...)) {}
};

// A named file that is not there (1537) or that cannot be opened or read (1538); the text is
// an fmt format with the caller's arguments.
class FileNotFound : public FormattedException {
public:
    template <typename... Args>
    explicit FileNotFound(fmt::format_string<Args...> inFormat, Args&&... inArgs)
        : FormattedException(1537, inFormat, std::forward<Args>(inArgs)...) {}
};

class FileOpenError : public FormattedException {
public:
    template <typename... Args>
    explicit FileOpenError(fmt::format_string<Args...> inFormat, Args&&... inArgs)
        : FormattedException(1538, inFormat, std::forward<Args>(inArgs)...) {}
};

class DuplicateCloudAccountSubscriptionError : public qvException {
public:
    DuplicateCloudAccountSubscriptionError();
};

class NoCloudAccountSubscriptionsToAddError : public qvException {
public:
    NoCloudAccountSubscriptionsToAddError();
};

class ScriptTimeoutError : public qvException {
public:
    explicit ScriptTimeoutError(const std::string& inText);
    ScriptTimeoutError(const std::string& inText, const std::string& inScript);
};

class AccessNotAllowed : public qvException {
public:
    AccessNotAllowed();
    explicit AccessNotAllowed(const std::string& inText);
};

class DHCPError : public qvException {
public:
    explicit DHCPError(const std::string& inText);
    DHCPError(qvErrorCode inCode, const std::string& inText);
};

class DHCPObjectNotFound : public DHCPError {
public:
    explicit DHCPObjectNotFound(const std::string& inText);
};

// A file that another program still held open for writing when a replacement had waited its
// while: nothing was written. The code is the one a change of the file gets on the same road;
// the text sends the user to the program, not to an edit that never happened.
class ZoneFileHeldOpen : public qvException {
public:
    // inZone names the zone as its other errors do: the view, ":" and the name.
    explicit ZoneFileHeldOpen(const std::string& inZone);
};

class DHCPFileHeldOpen : public qvException {
public:
    explicit DHCPFileHeldOpen(const std::string& inPath);
};

namespace http {

class HTTPException : public qvException {
public:
    HTTPException(qvErrorCode inCode, const std::string& inText) : qvException(inCode, inText) {}
};

class NoConnect : public HTTPException {
public:
    explicit NoConnect(const std::string& inText) : HTTPException(515, inText) {}
};

class AuthenticationFailed : public HTTPException {
public:
    explicit AuthenticationFailed(const std::string& inText) : HTTPException(524, inText) {}
};

class RequestFailed : public HTTPException {
public:
    explicit RequestFailed(const std::string& inText) : HTTPException(523, inText) {}
};

class RetryableException : public HTTPException {
public:
    // The delay, in milliseconds, after which the request may be repeated (0: none named).
    RetryableException(const std::string& inText, std::int32_t inDelay)
        : HTTPException(525, inText), itsDelay(inDelay) {}
    std::int32_t getDelay() const { return itsDelay; }

private:
    std::int32_t itsDelay;
};

}  // namespace http

class InternalErrorNotify : public qvException {
public:
    explicit InternalErrorNotify(const std::source_location& inWhere = std::source_location::current());
    // A notice with no place: "" and 0.
    struct NoLocation {};
    explicit InternalErrorNotify(NoLocation);
};

class UninitializedServer : public FormattedException {
public:
    UninitializedServer(const std::string& inServer, bool inMismatchingIdentity);
};

class ServerShutdown : public FormattedException {
public:
    explicit ServerShutdown(const std::string& inServer);
};

class ServerDisabled : public FormattedException {
public:
    explicit ServerDisabled(const std::string& inServer);
    const std::string& getServerName() const { return itsServerName; }

private:
    std::string itsServerName;
};

class ServerAlreadyInDB : public FormattedException {
public:
    explicit ServerAlreadyInDB(const std::string& inServer);
    const std::string& getServerName() const { return itsServerName; }

private:
    std::string itsServerName;
};

class UnableToLocateServer : public FormattedException {
public:
    explicit UnableToLocateServer(const std::string& inServer);
};

class UnableToConnectToServer : public FormattedException {
public:
    explicit UnableToConnectToServer(const std::string& inServer);
};

class MalformedHostname : public FormattedException {
public:
    explicit MalformedHostname(const std::string& inHost);
};

}  // namespace qv::ex
