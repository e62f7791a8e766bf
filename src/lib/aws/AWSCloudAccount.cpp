#include "aws/AWSCloudAccount.h"

#include "net/qvNetFields.h"

Json::Value toJson(const AWSCloudAccount& inAccount) {
    Json::Value theValue(Json::objectValue);
    theValue["accountId"] = Json::Value(static_cast<Json::UInt64>(inAccount.accountId));
    theValue["accountName"] = inAccount.accountName;
    theValue["DNSRole"] = inAccount.DNSRole;
    theValue["IPAMRole"] = inAccount.IPAMRole;
    theValue["alias"] = inAccount.alias;
    return theValue;
}

void netFields(auto& ioVisitor, qvNetFields::Of<AWSCloudAccount> auto& ioAccount) {
    ioVisitor(qvNetFields::u64, ioAccount.accountId);
    ioVisitor(qvNetFields::text, ioAccount.accountName, ioAccount.DNSRole, ioAccount.IPAMRole, ioAccount.alias);
}

// Counts come from outside: nothing is reserved from them, each element is read (and fails at the
// payload's end) one by one.
void netFields(auto& ioVisitor, qvNetFields::Of<AWSAccountDiscoveryResult> auto& ioResult) {
    ioVisitor(qvNetFields::appended(qvNetFields::record, qvNetFields::kUnchecked), ioResult.accounts);
    ioVisitor(qvNetFields::appended(qvNetFields::text, qvNetFields::kUnchecked), ioResult.ignoredAccounts);
}

QV_NET_FIELDS_OPERATORS(AWSCloudAccount)
QV_NET_FIELDS_OPERATORS(AWSAccountDiscoveryResult)
