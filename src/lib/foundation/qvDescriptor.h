#pragma once
// An open file descriptor, closed when it goes.

#include <unistd.h>

class qvDescriptor {
public:
    explicit qvDescriptor(int inFd = -1) : itsFd(inFd) {}
    qvDescriptor(const qvDescriptor&) = delete;
    qvDescriptor& operator=(const qvDescriptor&) = delete;
    ~qvDescriptor() { reset(); }
    int get() const { return itsFd; }
    bool valid() const { return itsFd >= 0; }
    // Closes now and tells whether the close succeeded.
    bool close() {
        if (itsFd < 0) return true;
        const int theResult = ::close(itsFd);
        itsFd = -1;
        return theResult == 0;
    }
    void reset() {
        if (itsFd >= 0) ::close(itsFd);
        itsFd = -1;
    }

private:
    int itsFd;
};
