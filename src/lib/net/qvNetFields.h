#pragma once
// One declaration of a record's fields serves both directions of its net form. The record lists
// its fields in wire order in a function template that argument-dependent lookup finds (so it
// stands in the record's namespace):
//
//     void netFields(auto& ioVisitor, qvNetFields::Of<rkPool> auto& ioPool) {
//         ioVisitor(qvNetFields::address, ioPool.itsFrom, ioPool.itsTo);
//         ioVisitor(qvNetFields::text, ioPool.itsFailoverPeer, ioPool.itsText2, ioPool.itsFailoverRole);
//     }
//     QV_NET_FIELDS_OPERATORS(rkPool)
//
// qvNetFields::write visits it with the record const and a writer, qvNetFields::read with the
// record and a reader, and QV_NET_FIELDS_OPERATORS defines the record's operators through them.
// Each visit names a kind, which says how its values travel, and the values in order; a member
// that is not named never travels. A kind is a small value with write(qvNetWriter&, const T&)
// and read(qvNetReader&, T&): one of those below, or a record's own where a field really
// travels differently.

#include "foundation/qvDate.h"
#include "foundation/qvDateTime.h"
#include "foundation/qvIPv6.h"
#include "net/qvNetReader.h"
#include "net/qvNetWriter.h"

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace qvNetFields {

// A record type seen const (writing) or not (reading).
template <typename R, typename T>
concept Of = std::same_as<std::remove_const_t<R>, T>;

// The base part of a record, as const as the record.
template <typename B, typename D>
auto& base(D& ioRecord) {
    if constexpr (std::is_const_v<D>)
        return static_cast<const B&>(ioRecord);
    else
        return static_cast<B&>(ioRecord);
}

class Writer {
public:
    explicit Writer(qvNetWriter& ioWriter) : itsWriter(ioWriter) {}
    template <typename K, typename... T>
    void operator()(const K& inKind, const T&... inValues) {
        (inKind.write(itsWriter, inValues), ...);
    }

private:
    qvNetWriter& itsWriter;
};

class Reader {
public:
    explicit Reader(qvNetReader& ioReader) : itsReader(ioReader) {}
    template <typename K, typename... T>
    void operator()(const K& inKind, T&... outValues) {
        (inKind.read(itsReader, outValues), ...);
    }

private:
    qvNetReader& itsReader;
};

template <typename R>
qvNetWriter& write(qvNetWriter& ioWriter, const R& inRecord) {
    Writer theVisitor(ioWriter);
    netFields(theVisitor, inRecord);
    return ioWriter;
}

template <typename R>
qvNetReader& read(qvNetReader& ioReader, R& ioRecord) {
    Reader theVisitor(ioReader);
    netFields(theVisitor, ioRecord);
    return ioReader;
}

// ---- Single values -------------------------------------------------------------------------

// A number of the width of W, big-endian. A member of another width or an enum is narrowed on
// writing and widened without sign on reading.
template <typename W>
struct Number {
    template <typename T>
    void write(qvNetWriter& ioWriter, const T& inValue) const {
        const W theValue = static_cast<W>(inValue);
        if constexpr (sizeof(W) == 1)
            ioWriter.writeUInt8(theValue);
        else if constexpr (sizeof(W) == 2)
            ioWriter.writeUInt16(theValue);
        else if constexpr (sizeof(W) == 4)
            ioWriter.writeUInt32(theValue);
        else
            ioWriter.writeUInt64(theValue);
    }
    template <typename T>
    void read(qvNetReader& ioReader, T& outValue) const {
        if constexpr (sizeof(W) == 1)
            outValue = static_cast<T>(ioReader.readUInt8());
        else if constexpr (sizeof(W) == 2)
            outValue = static_cast<T>(ioReader.readUInt16());
        else if constexpr (sizeof(W) == 4)
            outValue = static_cast<T>(ioReader.readUInt32());
        else
            outValue = static_cast<T>(ioReader.readUInt64());
    }
};
inline constexpr Number<std::uint8_t> u8{};
inline constexpr Number<std::uint16_t> u16{};
inline constexpr Number<std::uint32_t> u32{};
inline constexpr Number<std::uint64_t> u64{};

// A kind made of a write and a read of one value.
template <typename W, typename R>
struct Value {
    W itsWrite;
    R itsRead;
    template <typename T>
    void write(qvNetWriter& ioWriter, const T& inValue) const {
        itsWrite(ioWriter, inValue);
    }
    template <typename T>
    void read(qvNetReader& ioReader, T& outValue) const {
        itsRead(ioReader, outValue);
    }
};
template <typename W, typename R>
Value(W, R) -> Value<W, R>;

// One byte: a bool, or a byte held as a flag, written as it is held and read back as 0 or 1.
inline constexpr Value flag{
    [](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeUInt8(static_cast<std::uint8_t>(inValue)); },
    []<typename T>(qvNetReader& ioReader, T& outValue) { outValue = static_cast<T>(ioReader.readBool()); }};

// A NUL-terminated text.
inline constexpr Value text{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeString(inValue); },
                            [](qvNetReader& ioReader, auto& outValue) { outValue = ioReader.readString(); }};

// A 32-bit length and the bytes.
inline constexpr Value blob{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeBlob(inValue); },
                            [](qvNetReader& ioReader, auto& outValue) { ioReader.readBlob(outValue); }};

// 16 bytes in network order.
inline constexpr Value address{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeIPAddress(inValue); },
                               [](qvNetReader& ioReader, auto& outValue) { outValue = ioReader.readIPAddress(); }};

inline constexpr Value dateTime{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeDateTime(inValue); },
                                [](qvNetReader& ioReader, auto& outValue) { outValue = ioReader.readDateTime(); }};

inline constexpr Value date{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeDate(inValue); },
                            [](qvNetReader& ioReader, auto& outValue) { outValue = ioReader.readDate(); }};

inline constexpr Value time{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeTime(inValue); },
                            [](qvNetReader& ioReader, auto& outValue) { outValue = ioReader.readTime(); }};

inline constexpr Value guid{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeGUID(inValue); },
                            [](qvNetReader& ioReader, auto& outValue) { ioReader.readGUID(outValue); }};

// A JSON value as one compact text.
inline constexpr Value json{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter.writeJson(inValue); },
                            [](qvNetReader& ioReader, auto& outValue) { ioReader.readJson(outValue); }};

// A value with net operators of its own.
inline constexpr Value record{[](qvNetWriter& ioWriter, const auto& inValue) { ioWriter << inValue; },
                              [](qvNetReader& ioReader, auto& outValue) { ioReader >> outValue; }};

// A part of a record with a netFields declaration of its own and no operators: its fields in
// place, as if they were the record's.
inline constexpr Value part{[](qvNetWriter& ioWriter, const auto& inValue) { qvNetFields::write(ioWriter, inValue); },
                            [](qvNetReader& ioReader, auto& outValue) { qvNetFields::read(ioReader, outValue); }};

// ---- Counted lists ---------------------------------------------------------------------------
// A 32-bit count and the elements, each as the element kind says. The count read is checked
// against the least an element takes (readCount); kUnchecked reads it as it is, so that each
// element fails at the payload's end, keeping those appended before.

inline constexpr std::uint32_t kUnchecked = 0;

template <typename K>
struct ListBase {
    K itsElement;
    std::uint32_t itsSmallest;

    template <typename C>
    void write(qvNetWriter& ioWriter, const C& inList) const {
        ioWriter.writeUInt32(static_cast<std::uint32_t>(inList.size()));
        for (const auto& theElement : inList) itsElement.write(ioWriter, theElement);
    }
    std::uint32_t readCount(qvNetReader& ioReader) const {
        return itsSmallest == kUnchecked ? ioReader.readUInt32() : ioReader.readCount(itsSmallest);
    }
};

// What an element of a list is read into: a map's entry with a key that can be written to.
template <typename C>
struct ElementOf {
    using Type = typename C::value_type;
};
template <typename C>
    requires requires { typename C::mapped_type; }
struct ElementOf<C> {
    using Type = std::pair<typename C::key_type, typename C::mapped_type>;
};

// Each element read into a new one and then added: appended to a sequence, inserted into a set
// or a map (an element or key already held keeps what it had).
template <typename K>
struct Appended : ListBase<K> {
    template <typename C>
    void read(qvNetReader& ioReader, C& ioList) const {
        for (std::uint32_t n = this->readCount(ioReader); n > 0; --n) {
            typename ElementOf<C>::Type theElement;
            this->itsElement.read(ioReader, theElement);
            if constexpr (requires { ioList.push_back(std::move(theElement)); })
                ioList.push_back(std::move(theElement));
            else
                ioList.insert(std::move(theElement));
        }
    }
};

// The list takes the count read, keeping the elements it had up to it, and each element is read
// in place.
template <typename K>
struct Resized : ListBase<K> {
    template <typename C>
    void read(qvNetReader& ioReader, C& ioList) const {
        ioList.resize(this->readCount(ioReader));
        for (auto& theElement : ioList) this->itsElement.read(ioReader, theElement);
    }
};

// The list is emptied once the count is read; each element is read in place as it is added.
template <typename K>
struct Replaced : ListBase<K> {
    template <typename C>
    void read(qvNetReader& ioReader, C& ioList) const {
        const std::uint32_t theCount = this->readCount(ioReader);
        ioList.clear();
        ioList.reserve(theCount);
        for (std::uint32_t i = 0; i < theCount; ++i) this->itsElement.read(ioReader, ioList.emplace_back());
    }
};

template <typename K>
constexpr Appended<K> appended(const K& inElement, std::uint32_t inSmallest) {
    return {{inElement, inSmallest}};
}
template <typename K>
constexpr Resized<K> resized(const K& inElement, std::uint32_t inSmallest) {
    return {{inElement, inSmallest}};
}
template <typename K>
constexpr Replaced<K> replaced(const K& inElement, std::uint32_t inSmallest) {
    return {{inElement, inSmallest}};
}

// ---- Other shapes ----------------------------------------------------------------------------

// Every element of a fixed array, without a count.
template <typename K>
struct Each {
    K itsElement;
    template <typename C>
    void write(qvNetWriter& ioWriter, const C& inArray) const {
        for (const auto& theElement : inArray) itsElement.write(ioWriter, theElement);
    }
    template <typename C>
    void read(qvNetReader& ioReader, C& ioArray) const {
        for (auto& theElement : ioArray) itsElement.read(ioReader, theElement);
    }
};
template <typename K>
constexpr Each<K> each(const K& inElement) {
    return {inElement};
}

// A map's entry: the key, then its value.
template <typename K, typename V>
struct Entry {
    K itsKey;
    V itsValue;
    template <typename P>
    void write(qvNetWriter& ioWriter, const P& inEntry) const {
        itsKey.write(ioWriter, inEntry.first);
        itsValue.write(ioWriter, inEntry.second);
    }
    template <typename P>
    void read(qvNetReader& ioReader, P& ioEntry) const {
        itsKey.read(ioReader, ioEntry.first);
        itsValue.read(ioReader, ioEntry.second);
    }
};
template <typename K, typename V>
constexpr Entry<K, V> entry(const K& inKey, const V& inValue) {
    return {inKey, inValue};
}

// A presence byte, then the value when there is one. Reading a zero byte empties the optional;
// otherwise the value is read into the one held, or into a new one.
template <typename K>
struct Optional {
    K itsElement;
    template <typename O>
    void write(qvNetWriter& ioWriter, const O& inValue) const {
        ioWriter.writeBool(inValue.has_value());
        if (inValue) itsElement.write(ioWriter, *inValue);
    }
    template <typename O>
    void read(qvNetReader& ioReader, O& ioValue) const {
        if (!ioReader.readBool()) {
            ioValue.reset();
            return;
        }
        if (!ioValue) ioValue.emplace();
        itsElement.read(ioReader, *ioValue);
    }
};
template <typename K>
constexpr Optional<K> optional(const K& inElement) {
    return {inElement};
}

// A last field that older peers leave out: always written, read only when the reader is still
// good and bytes remain, so that a payload ending before it leaves the value as it was.
template <typename K>
struct Tail {
    K itsElement;
    template <typename T>
    void write(qvNetWriter& ioWriter, const T& inValue) const {
        itsElement.write(ioWriter, inValue);
    }
    template <typename T>
    void read(qvNetReader& ioReader, T& ioValue) const {
        if (ioReader.good() && ioReader.remaining() > 0) itsElement.read(ioReader, ioValue);
    }
};
template <typename K>
constexpr Tail<K> tail(const K& inElement) {
    return {inElement};
}

}  // namespace qvNetFields

// The two net operators of a record, each through its netFields declaration; stands where the
// record's operators are defined, after the declaration.
#define QV_NET_FIELDS_OPERATORS(Type)                                       \
    qvNetWriter& operator<<(qvNetWriter& ioWriter, const Type& inValue) {  \
        return qvNetFields::write(ioWriter, inValue);                      \
    }                                                                      \
    qvNetReader& operator>>(qvNetReader& ioReader, Type& ioValue) {        \
        return qvNetFields::read(ioReader, ioValue);                       \
    }
