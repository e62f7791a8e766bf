#pragma once
// The preference file of a daemon ("preferences.cfg" in its data directory): its entries in a
// qvProperties, read lazily and again whenever the file's modification time changes, and
// written back after each change. The file is a sequence of elements
//   <Key value="encoded value" />
// one per line; a file that is not in that form is read as an INI file and from then on also
// written as one.
//
// Readers take the mutex, call readPreferences and, when it returns true, read the values with
// the typed getters of getProperties():
//   qvStMutex theLock(thePreferences.getMutex());
//   if (thePreferences.readPreferences()) theLevel = thePreferences.getProperties().getIntClamped(...);
//
// The file is replaced, never rewritten in place: a temporary file beside it (mode 0600) is
// written, synced and renamed over it. A save never drops entries it did not read: after a read
// that failed or read only part of the file, nothing is written until a complete read succeeds
// or the file is known to be absent. Nor does it drop an edit made since the file was read (by
// hand, or by another program, also within the same second): the file is read again whenever it
// is no longer what was read or written, and a write finds it changed is not made; setPreference
// and removePreference then read it again and make their change on what is there now.

#include "foundation/qvFileIdentity.h"
#include "foundation/qvProperties.h"
#include "runtime/qvMemMutex.h"

#include <iosfwd>
#include <set>
#include <string>

class qvPreferences {
public:
    qvPreferences(bool inReadOnce, bool inAutoSave);
    qvPreferences(const qvPreferences&) = delete;
    qvPreferences& operator=(const qvPreferences&) = delete;

    // Locked.
    void setFileName(const std::string& inPath);
    std::string getFileName();
    bool fileExists();

    // The caller holds the mutex.
    bool readPreferences();
    bool writePreferences();
    const qvProperties& getProperties() const { return itsProperties; }
    bool isIniFormat() const { return itsIniFormat; }
    const std::set<std::string>& getSections() const { return itsSections; }
    int getReadCount() const { return itsReadCount; }

    qvMemMutex* getMutex() { return &itsMutex; }

    // Locked.
    bool readPreferencesLocked();
    // Writes when forced or when the entries are marked changed.
    bool save(bool inForce);
    // Reads, stores the value and, with auto-save, writes; the result is that of the write.
    bool setPreference(const std::string& inKey, const std::string& inValue);
    bool setPreference(const std::string& inKey, bool inValue);
    bool setPreference(const std::string& inKey, const char* inValue) { return setPreference(inKey, std::string(inValue)); }
    // Removing the last entry deletes the file.
    void removePreference(const std::string& inKey);
    bool getPreferences(qvProperties& outProperties);

private:
    // Reads the file, brings its identity up to date and applies the change; writes with
    // auto-save. A file changed in between is read again and the change made once more.
    template <typename Change>
    bool changeAndSave(Change&& inChange);

    std::string itsFileName;
    qvProperties itsProperties;
    qvMemMutex itsMutex;
    // The file as last read or written; valid once itsLooked is set.
    qvFileIdentity itsIdentity;
    bool itsLooked = false;
    // The last write was refused because the file had changed since it was read.
    bool itsChangedSinceRead = false;
    bool itsReadOnce;
    int itsReadCount = 0;
    bool itsAutoSave;
    bool itsIniFormat = false;
    std::set<std::string> itsSections;
    // Whether a write may replace the file: after a complete read, or with no file there.
    bool itsWriteAllowed = false;
};

// The XML preference form. Values are encoded byte by byte: '&', '<', '>', '"' and "'" as named
// references, the backslash and the bytes below 0x20 other than tab as "&#xHH;"; what is read
// back is the value written.
bool writeXMLPreferences(const qvProperties& inProperties, std::ostream& outOutput, bool inLineFeeds);
// True when the input read without a format error; the entries read before an error stay.
bool readXMLPreferences(qvProperties& ioProperties, std::istream& inInput);
std::string toXMLString(const qvProperties& inProperties, bool inLineFeeds);
// False for a null text or a format error.
bool fromXMLString(qvProperties& ioProperties, const char* inText);
// The XML form with line feeds.
std::ostream& operator<<(std::ostream& outOutput, const qvProperties& inProperties);
