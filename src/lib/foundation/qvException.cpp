/*
 * Builds the system's exceptions and turns a caught standard exception into an error message. Each
 * exception holds a qvErrorMessage with its code and text, and a rendered copy of that text for
 * what(). The named classes at the end fix code and wording for their failure; some keep values as
 * "$" parameters of the message, others format them straight into the text. fromException is the
 * way back, from whatever was caught to a message with a code.
 */
#include "foundation/qvException.h"



#include <cstring>
#include <new>
#include <typeinfo>

#ifndef QV_SUPPORT_ADDRESS
// Must be defined as a string literal, since it is returned as a C string and also appended to
// texts.
#define QV_SUPPORT_ADDRESS "support@velmora.example"
#endif

namespace {

// Adds the address and the full stop, so a lead has to end with "at " including the blank. Markers
// such as "$e" stay in the text for the message's parameters to fill.
std::string notice(const char* inLead) { return std::string(inLead) + QV_SUPPORT_ADDRESS + "."; }

// Used just by the constructor that takes a code and a std::string. Texts passed together with
// parameters do not come through here.
std::string upToZero(const std::string& inText) {
    const std::size_t theZero = inText.find('\0');
    return theZero == std::string::npos ? inText : inText.substr(0, theZero);
}

}  // namespace

const char* qvSupportAddress() { return QV_SUPPORT_ADDRESS; }

std::string qvSupportNoticeInternal() {
    return notice("An internal error occurred.  Please notify Brindlemark Technical Support at ");
}
std::string qvSupportNoticeInternalAt() {
    return notice("An internal error occurred in \"$f\" line \"$l\".  Please notify Brindlemark Technical Support at ");
}
std::string qvSupportNoticeInternalError() {
    return notice("An internal error \"$e\" occurred.  Please notify Brindlemark Technical Support at ");
}
std::string qvSupportNoticeUnspecified() {
    return notice("An unspecified error \"$e\" occurred.  Please notify Brindlemark Technical Support at ");
}
std::string qvSupportNoticeUnexpected() {
    return notice("An unexpected exception \"$e\" occurred.  Please notify Brindlemark Technical Support at ");
}

// The text is rendered once at construction, here and in the other constructors, so that what()
// can hand out a pointer without doing work that might throw. A later change to the public
// errorMessage does not show in what().
qvException::qvException(qvErrorCode inCode) : errorMessage(inCode) { errorMessage.getText(itsWhat); }

qvException::qvException(const qvErrorMessage& inMessage) : errorMessage(inMessage) { errorMessage.getText(itsWhat); }

qvException::qvException(qvErrorCode inCode, const char* inText) : errorMessage(inCode, inText) {
    errorMessage.getText(itsWhat);
}

qvException::qvException(qvErrorCode inCode, const std::string& inText) : errorMessage(inCode, upToZero(inText)) {
    errorMessage.getText(itsWhat);
}

// A qvException is tested first because it brings its own code and parameters, which are kept. The
// copy is what gets changed, not the caught exception.
qvErrorMessage qvErrorMessage::fromException(const std::exception& inException) {
    if (const auto* theQv = dynamic_cast<const qvException*>(&inException)) {
        qvErrorMessage theMessage = theQv->errorMessage;
        static const std::string kUnspecified = qvSupportNoticeUnspecified();
        // The unspecified notice has an "$e" to fill; when the thrower gave no value, the error
        // code is used, so code 272 is reported as error "272". An 'e' that is already present is
        // left as it is.
        if (!theMessage.hasParam('e') && theMessage.equalText(kUnspecified.c_str()))
            theMessage.addParamUInt('e', theMessage.getErrorValue());
        return theMessage;
    }
    // Only the exact type: a class derived from bad_alloc may say more than "out of memory".
    if (typeid(inException) == typeid(std::bad_alloc))
        return qvErrorMessage(259, "Could not perform operation because available memory is exhausted.");
    // Everything else becomes an internal error that carries what() as "$e". This includes
    // std::bad_array_new_length, which derives from bad_alloc and so fails the exact type test
    // above.
    return qvErrorMessage(qvErr_internal, qvSupportNoticeUnexpected(), 'e', std::string(inException.what()));
}

namespace qv::ex {

// Shares code 292 with the next class, so a handler that sees the code alone cannot tell the two
// apart.
DuplicateCloudAccountSubscriptionError::DuplicateCloudAccountSubscriptionError()
    : qvException(292, "This cloud account has already been added to Velmora") {}

NoCloudAccountSubscriptionsToAddError::NoCloudAccountSubscriptionsToAddError()
    : qvException(292, "This cloud service does not have any account subscriptions that can be added") {}

ScriptTimeoutError::ScriptTimeoutError(const std::string& inText) : qvException(16595, inText) {}
// The script goes along as parameter 's', separate from the text, so a text containing "$s" can
// name it.
ScriptTimeoutError::ScriptTimeoutError(const std::string& inText, const std::string& inScript)
    : qvException(16595, inText, 's', inScript) {}

AccessNotAllowed::AccessNotAllowed() : qvException(1028, "You do not have access to perform that action.") {}
AccessNotAllowed::AccessNotAllowed(const std::string& inText) : qvException(1028, inText) {}

DHCPError::DHCPError(const std::string& inText) : qvException(5376, inText) {}
DHCPError::DHCPError(qvErrorCode inCode, const std::string& inText) : qvException(inCode, inText) {}
// Still a DHCPError, so a handler for that type catches it too and must look at the code, 5379
// instead of the general 5376, to see the difference.
DHCPObjectNotFound::DHCPObjectNotFound(const std::string& inText) : DHCPError(5379, inText) {}

ZoneFileHeldOpen::ZoneFileHeldOpen(const std::string& inZone)
    : qvException(4630,
                  "Unable to update the zone file for zone \"$z\" since another program holds it open for writing.",
                  'z', inZone) {}

// Derives from qvException directly: a handler for DHCPError does not catch it.
DHCPFileHeldOpen::DHCPFileHeldOpen(const std::string& inPath)
    : qvException(5393, "The file \"$f\" is held open for writing by another program; nothing was written.", 'f',
                  inPath) {}

namespace {
// Writes file and line into the text itself, unlike qvSupportNoticeInternalAt, which leaves "$f"
// and "$l" for parameters.
std::string internalAt(const char* inFile, unsigned inLine) {
    return fmt::format("An internal error occurred in \"{}\" line \"{}\". Please notify Brindlemark Technical Support at {}.",
                       inFile, inLine, QV_SUPPORT_ADDRESS);
}
}  // namespace

// The default argument in the declaration is evaluated at the call, so a plain
// InternalErrorNotify() reports the line that creates it.
InternalErrorNotify::InternalErrorNotify(const std::source_location& inWhere)
    : qvException(qvErr_internal, internalAt(inWhere.file_name(), inWhere.line())) {}
InternalErrorNotify::InternalErrorNotify(NoLocation) : qvException(qvErr_internal, internalAt("", 0)) {}

UninitializedServer::UninitializedServer(const std::string& inServer, bool inMismatchingIdentity)
    : FormattedException(291, "Unable to send request to the server \"{}\" because {}", inServer,
                         inMismatchingIdentity ? "of mismatching UUID" : "it has not been initialized") {}

ServerShutdown::ServerShutdown(const std::string& inServer)
    : FormattedException(16430, "This operation is not possible because server \"{}\" has been shut down.", inServer) {}

// Has the same code, 16430, as ServerShutdown. The name is kept in a member as well because a
// formatted message has no parameter to read it back from.
ServerDisabled::ServerDisabled(const std::string& inServer)
    : FormattedException(16430, "This operation is not possible because server \"{}\" has been detached.", inServer),
      itsServerName(inServer) {}

ServerAlreadyInDB::ServerAlreadyInDB(const std::string& inServer)
    : FormattedException(16551, "The server \"{}\" is already in use.", inServer), itsServerName(inServer) {}

UnableToLocateServer::UnableToLocateServer(const std::string& inServer)
    : FormattedException(518, "Unable to locate the server \"{}\".", inServer) {}

// Code 515 is also that of http::NoConnect, but the types are unrelated below qvException, so
// catching one does not catch the other.
UnableToConnectToServer::UnableToConnectToServer(const std::string& inServer)
    : FormattedException(515, "Unable to connect to the server \"{}\".", inServer) {}

MalformedHostname::MalformedHostname(const std::string& inHost)
    : FormattedException(2049, "\"{}\" is not a legal hostname.", inHost) {}

}  // namespace qv::ex
