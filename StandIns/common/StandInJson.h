#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A JSON value: what the stand-ins read from their configuration and from
// the engines, and what they write back in replies and reports. Numbers keep
// whether they were written as integers, so that they come out as they went
// in. Copies share their members and elements until one of them changes.
class StandInJson
{
public:
    enum Type { Null, Bool, Number, String, Array, Object };
    using Members = std::map<std::string, StandInJson, std::less<>>;
    using Elements = std::vector<StandInJson>;

    StandInJson(); // null
    StandInJson(bool value);
    StandInJson(int64_t value);
    StandInJson(int value);
    StandInJson(double value);
    StandInJson(std::string value);
    StandInJson(const char *value);
    static StandInJson array();
    static StandInJson object();

    // Null and *error set (offset and reason) when the text is not JSON.
    static StandInJson parse(std::string_view text, std::string *error);

    Type type() const { return mType; }
    bool isNull() const { return mType == Null; }
    bool isObject() const { return mType == Object; }
    bool isArray() const { return mType == Array; }
    bool isString() const { return mType == String; }
    bool isNumber() const { return mType == Number; }
    bool isBool() const { return mType == Bool; }

    // The conversions QVariant made: a number is rounded half away from
    // zero (0.4 is 0 and false); a text is false when empty, "0" or "false"
    // in any case, and an integer when it is a whole one with blanks around.
    // The fallback for null, arrays, objects and texts that are no number.
    bool toBool(bool fallback = false) const;
    int64_t toInt(int64_t fallback = 0) const;
    double toDouble(double fallback = 0) const;
    // A text as it is; a number as QVariant::toString gave it (integral
    // values without ".0", else the shortest text that reads back the same);
    // bool "true"/"false"; fallback for null, arrays and objects.
    std::string toString(const std::string &fallback = {}) const;

    // Object member; a shared null value when absent or not an object.
    const StandInJson &operator[](std::string_view key) const;
    bool contains(std::string_view key) const;
    const Members &members() const;   // sorted by key, as Qt kept them
    const Elements &elements() const;
    size_t size() const;              // elements or members
    void set(const std::string &key, StandInJson value); // makes a null value an object
    void append(StandInJson value);                      // makes a null value an array

    // Compact text with members sorted by key, as QJsonDocument::Compact wrote it.
    std::string serialize() const;

private:
    void serializeTo(std::string &out) const;
    Members &ownMembers();
    Elements &ownElements();

    Type mType = Null;
    bool mBool = false;
    bool mIsInteger = false; // a number written without fraction or exponent
    int64_t mInteger = 0;
    double mDouble = 0;
    std::string mText;
    std::shared_ptr<Members> mMembers;
    std::shared_ptr<Elements> mElements;
};
