#pragma once
// Messages: a text with `$x` placeholders and the parameters that fill them. Every text the
// daemons report, and every error, travels as one of these.

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>

using qvErrorCode = std::uint16_t;
inline constexpr qvErrorCode qvErr_noError = 0;
inline constexpr qvErrorCode qvErr_resFull = 260;
inline constexpr qvErrorCode qvErr_internal = 261;

class qvMessage {
public:
    // Parameters iterate in ascending order of the code character taken as a signed byte.
    struct CodeLess {
        bool operator()(char a, char b) const noexcept {
            return static_cast<signed char>(a) < static_cast<signed char>(b);
        }
    };
    using ParamMap = std::map<char, std::string, CodeLess>;

    qvMessage() = default;
    qvMessage(const char* inText) : itsText(inText ? inText : "") {}
    qvMessage(const std::string& inText) : itsText(inText) {}
    // A text and one to eight (code, value) pairs, added in order with addParam.
    template <typename V, typename... Rest>
    qvMessage(std::string_view inText, char inCode, const V& inValue, const Rest&... inRest)
        : itsText(inText) {
        static_assert(sizeof...(Rest) % 2 == 0 && sizeof...(Rest) <= 14, "pairs of code and value");
        addParams(inCode, inValue, inRest...);
    }
    virtual ~qvMessage() = default;
    qvMessage(const qvMessage&) = default;
    qvMessage& operator=(const qvMessage&) = default;
    qvMessage(qvMessage&&) noexcept = default;
    qvMessage& operator=(qvMessage&&) noexcept = default;

    virtual void clear();
    virtual bool isEmpty() const { return itsText.empty(); }
    // Fills outText with the formatted text and returns it.
    virtual std::string& getText(std::string& outText) const;
    std::string text() const {
        std::string theText;
        getText(theText);
        return theText;
    }

    bool hasParam(char inCode) const { return itsParams.count(inCode) != 0; }
    std::size_t getParamCount() const { return itsParams.size(); }
    bool getParamAt(std::size_t inIndex, char& outCode, std::string& outValue) const;
    std::string getParam(char inCode) const;
    std::int32_t getParamInt(char inCode) const;
    std::uint32_t getParamUInt(char inCode) const;
    void addParam(char inCode, std::string_view inValue);
    void addParamInt(char inCode, std::int32_t inValue);
    void addParamUInt(char inCode, std::uint32_t inValue);
    void setParam(char inCode, std::string_view inValue);
    void setParamInt(char inCode, std::int32_t inValue);
    void setParamUInt(char inCode, std::uint32_t inValue);
    bool hasPlaceholder(char inCode) const;
    std::string paramsText(char inSeparator) const;
    const ParamMap& params() const { return itsParams; }

    void setText(const char* inText) { itsText = inText ? inText : ""; }
    void setText(std::string_view inText) { itsText = inText; }
    const std::string& rawText() const { return itsText; }
    bool equalText(const char* inText) const;

    bool operator==(const qvMessage& inOther) const;
    bool operator<(const qvMessage& inOther) const;

protected:
    // Substitutes the parameters into itsText (no full-stop rule).
    void formatInto(std::string& outText) const;

    std::string itsText;
    ParamMap itsParams;

private:
    void addParams() {}
    template <typename V, typename... Rest>
    void addParams(char inCode, const V& inValue, const Rest&... inRest) {
        addParam(inCode, std::string_view(inValue));
        addParams(inRest...);
    }
};

class qvErrorMessage : public qvMessage {
public:
    qvErrorMessage() = default;
    qvErrorMessage(qvErrorCode inCode, const char* inText = nullptr) : qvMessage(inText), itsCode(inCode) {}
    qvErrorMessage(qvErrorCode inCode, const std::string& inText) : qvMessage(inText), itsCode(inCode) {}
    template <typename V, typename... Rest>
    qvErrorMessage(qvErrorCode inCode, std::string_view inText, char inCode1, const V& inValue, const Rest&... inRest)
        : qvMessage(inText, inCode1, inValue, inRest...), itsCode(inCode) {}
    qvErrorMessage(const qvErrorMessage&) = default;
    qvErrorMessage& operator=(const qvErrorMessage&) = default;
    qvErrorMessage(qvErrorMessage&&) noexcept = default;
    qvErrorMessage& operator=(qvErrorMessage&&) noexcept = default;

    void clear() override;
    bool isEmpty() const override { return itsCode == qvErr_noError || itsText.empty(); }
    // Formats, drops trailing blanks and ends the sentence with a full stop.
    std::string& getText(std::string& outText) const override;

    qvErrorCode getErrorValue() const { return itsCode; }
    void setErrorValue(qvErrorCode inCode) { itsCode = inCode; }

    // The error message for the exception being handled: a qvException keeps its message,
    // std::bad_alloc gives 259, any other standard exception 261 with its what().
    static qvErrorMessage fromException(const std::exception& inException);

private:
    qvErrorCode itsCode = qvErr_noError;
};
