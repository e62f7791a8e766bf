#pragma once
// Secrets kept at rest, as printable text in one of three forms told apart by their start:
//   "$2$1$" + base64  a salted PBKDF2-HMAC-SHA256 hash, for secrets that are only compared;
//   "$3$1$" + base64  an AES-256-CFB envelope with a random initialisation vector, for secrets
//                     the daemon must use again;
//   upper-case hex    the older reversible form, still read and still verified, never written.
// The key is built at run time from two build-time key tables and the caller's key text; the
// system settings pass an empty key text.

#include <string>

namespace qv::crypto {

struct EnvelopeParts {
    std::string body;  // the derived hash (version 2) or the ciphertext (version 3)
    std::string head;  // the salt (version 2) or the initialisation-vector field (version 3)
    bool valid = false;
};

// 0 unknown, 1 the hexadecimal form, 2 hash, 3 envelope; only the first two characters of
// an envelope are looked at.
int getEnvelopeVersion(const std::string& inStored);
// False only for a hash text.
bool isDecryptable(const std::string& inStored);
// 32 bytes: the key tables combined, with the first 32 bytes of the key text mixed in.
std::string buildKey(const std::string& inKeyText);

// Envelope text: the prefix, then base64 without padding of (head length byte, head, body).
EnvelopeParts parseEnvelope(const std::string& inText);
std::string writeEnvelope(const std::string& inPrefix, const std::string& inHead, const std::string& inBody);

// The "$2$1$" hash of the secret for a given salt, or for 32 fresh random bytes of salt.
std::string hashSecret(const std::string& inSecret, const std::string& inSalt);
std::string hashSecret(const std::string& inSecret);

// The "$3$1$" envelope of the secret. An empty initialisation-vector text draws 32 random
// bytes; the cipher uses the first 16, so a shorter text gives the empty result. Every mode,
// 1 included, writes an envelope: the hexadecimal form is only read.
std::string encrypt(const std::string& inSecret, const std::string& inKeyText, int inMode,
                    const std::string& inInitVector);
std::string encryptText(const std::string& inSecret, const std::string& inKeyText);
// The secret of an envelope or of the hexadecimal form, without trailing zero bytes; the empty
// text for a hash, an unknown form or a malformed envelope. A wrong key text is not detected.
std::string decryptText(const std::string& inStored, const std::string& inKeyText);
// Whether the stored text is the secret's hash, or its envelope or hexadecimal form made with
// an empty key text. Compares in constant time.
bool verifySecret(const std::string& inSecret, const std::string& inStored);

}  // namespace qv::crypto
