#pragma once
// One statement, block, comment, include or end-of-file marker of a parsed dhcpd.conf, with the
// layout the writer needs to give the file back its shape: the line distance before it (and
// before a block's closing brace) and whether it ended in ";" or in braces.

#include "datastruct/qvTree.h"
#include "foundation/qvFileIdentity.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

struct qvISCNode {
    static constexpr std::int32_t kFormNone = 0;
    static constexpr std::int32_t kFormStatement = 1;
    static constexpr std::int32_t kFormBlock = 2;

    qvISCNode() = default;
    qvISCNode(std::int32_t inType, std::string inKeyword, std::string inParam, std::string inValue,
              std::uint16_t inLinesBefore)
        : type(inType), keyword(std::move(inKeyword)), param(std::move(inParam)), value(std::move(inValue)),
          linesBefore(inLinesBefore) {}

    bool operator==(const qvISCNode&) const = default;

    std::int32_t type = 0;
    std::string keyword;
    std::string param;
    std::string value;
    // Of an include node: what its file was when it was parsed, compared before the tree is
    // reused or written back.
    qvFileIdentity fileTime;
    std::int32_t form = kFormNone;
    std::uint16_t linesBefore = 0;
    std::uint16_t linesBeforeClose = 1;
};

// A statement made by an edit: not parsed, so no ending; one line before its closing brace.
inline qvISCNode makeConfigNode(std::int32_t inType, std::string inKeyword, std::string inParam, std::string inValue,
                                std::uint16_t inLinesBefore = 1) {
    return qvISCNode(inType, std::move(inKeyword), std::move(inParam), std::move(inValue), inLinesBefore);
}

using qvISCTree = qvTree<qvISCNode>;
using qvISCPosition = qvISCTree::iterator;
// Token code to tree position; positions of one code in document order.
using qvISCNodeIndex = std::multimap<std::int32_t, qvISCPosition>;

// Node codes that are no keyword.
inline constexpr std::int32_t kISCNodeComment = 302;
inline constexpr std::int32_t kISCNodeEndOfFile = 300;
