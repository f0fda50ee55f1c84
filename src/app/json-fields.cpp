/*
 * Reads typed values out of parsed JSON with a fallback for what is missing, and writes JSON back
 * as text. The field reads work in two steps: find gives a pointer to the stored value, or null,
 * and a conversion shared by the DynamicObject and var overloads turns it into the wanted type.
 * Whole numbers go through the double conversion first, so both kinds of read take the same
 * inputs.
 */
#include "app/json-fields.h"

#include "platform/untrusted-input.h"

#include <cmath>
#include <unordered_map>

namespace jsonfield
{
namespace
{
const juce::var* find (const juce::DynamicObject& object, const juce::Identifier& key)
{
    // hasProperty is asked first because getProperty answers a missing key with a void value,
    // which would look the same as a stored null. The pointer leads into the object's own
    // properties, so it is used at once and not kept.
    return object.hasProperty (key) ? &object.getProperty (key) : nullptr;
}

const juce::var* find (const juce::var& object, const juce::Identifier& key)
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr ? find (*dynamic, key) : nullptr;
}

bool boolOf (const juce::var* value, bool defaultValue)
{
    return value != nullptr ? isTrue (*value) : defaultValue;
}

double doubleOf (const juce::var* value, double defaultValue)
{
    if (value == nullptr)
        return defaultValue;
    // The start value of 0 is what a stored null, array or object gives; the default is not used
    // for them, since the key was there.
    double number = 0.0;
    if (value->isInt() || value->isInt64() || value->isDouble() || value->isBool())
        number = static_cast<double> (*value);
    else if (value->isString())
        number = untrustedDouble (value->toString());
    // A stored -0 reads as 0: a field never shows "-0", and a value compared or divided by it
    // acts as a plain zero.
    if (number == 0.0)
        return 0.0;
    // NaN is not equal to 0.0, so it passes the zero test above and is caught here together with
    // the infinities.
    return std::isfinite (number) ? number : defaultValue;
}

int intOf (const juce::var* value, int defaultValue, int minValue, int maxValue)
{
    if (value == nullptr)
        return defaultValue;
    // The NaN default keeps a value that is not finite apart from a real number until
    // checkedIntClamped, which is handed the caller's default and range.
    const auto number = doubleOf (value, std::numeric_limits<double>::quiet_NaN());
    return checkedIntClamped (number, defaultValue, minValue, maxValue);
}

juce::String stringOf (const juce::var* value, const juce::String& defaultValue)
{
    // A stored null counts as missing here, while doubleOf reads it as 0. An empty text is a value
    // and is returned as it is.
    if (value == nullptr || value->isVoid() || value->isUndefined())
        return defaultValue;
    return value->toString();
}
} // namespace

const juce::Identifier& key (const char* literal)
{
    // One map for each thread needs no lock. Growing an unordered_map does not move its elements,
    // so the references given out stay good until the thread ends. The same text at two addresses
    // only makes two entries with equal identifiers.
    thread_local std::unordered_map<const char*, juce::Identifier> made;
    auto found = made.find (literal);
    if (found == made.end())
        found = made.emplace (literal, juce::Identifier (literal)).first;
    return found->second;
}

bool isTrue (const juce::var& value)
{
    if (value.isBool())
        return static_cast<bool> (value);
    if (value.isInt() || value.isInt64())
        return static_cast<juce::int64> (value) != 0;
    if (value.isDouble())
    {
        // 0.5 truncates to 0 and is false; -1.5 truncates to -1 and is true. Without the finite
        // test NaN would count as true, as it differs from 0.
        const auto number = static_cast<double> (value);
        return std::isfinite (number) && std::trunc (number) != 0.0;
    }
    // Only the word itself counts: the texts "1" and "yes" are false, though the number 1 is true.
    if (value.isString())
        return value.toString().equalsIgnoreCase ("true");
    return false;
}

bool readBool (const juce::DynamicObject& object, const juce::Identifier& key, bool defaultValue)
{
    return boolOf (find (object, key), defaultValue);
}

bool readBool (const juce::var& object, const juce::Identifier& key, bool defaultValue)
{
    return boolOf (find (object, key), defaultValue);
}

double readDouble (const juce::DynamicObject& object, const juce::Identifier& key, double defaultValue)
{
    return doubleOf (find (object, key), defaultValue);
}

double readDouble (const juce::var& object, const juce::Identifier& key, double defaultValue)
{
    return doubleOf (find (object, key), defaultValue);
}

double valueAsDouble (const juce::var& value, double defaultValue)
{
    // The pointer is never null here, so the default is given only for a value that is not finite.
    return doubleOf (&value, defaultValue);
}

int readInt (const juce::DynamicObject& object, const juce::Identifier& key, int defaultValue, int minValue,
             int maxValue)
{
    return intOf (find (object, key), defaultValue, minValue, maxValue);
}

int readInt (const juce::var& object, const juce::Identifier& key, int defaultValue, int minValue, int maxValue)
{
    return intOf (find (object, key), defaultValue, minValue, maxValue);
}

juce::String readString (const juce::DynamicObject& object, const juce::Identifier& key,
                         const juce::String& defaultValue)
{
    return stringOf (find (object, key), defaultValue);
}

juce::String readString (const juce::var& object, const juce::Identifier& key, const juce::String& defaultValue)
{
    return stringOf (find (object, key), defaultValue);
}
namespace
{
// Each bare LF gets its CR as the bytes go by.
class CrlfTextStream final : public juce::OutputStream
{
public:
    std::string text;

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return (juce::int64)text.size(); }
    bool write (const void* data, size_t size) override
    {
        for (const auto* byte = static_cast<const char*> (data); size-- > 0; ++byte)
        {
            // Looking at the last stored byte, not the last one of this call, keeps a CR and LF
            // that arrive in two writes as one pair. "a\nb" gains a CR, "a\r\nb" stays as it is,
            // and the empty test guards back() when a LF comes first.
            if (*byte == '\n' && (text.empty() || text.back() != '\r'))
                text.push_back ('\r');
            text.push_back (*byte);
        }
        return true;
    }
};
} // namespace

juce::String crlfJsonText (const juce::var& value)
{
    CrlfTextStream out;
    // False asks for the layout over several lines, and 15 is the most decimal places a number
    // gets. Line breaks inside texts are written as escapes, so the stream changes only those of
    // the layout.
    juce::JSON::writeToStream (out, value, false, 15);
    return juce::String::fromUTF8 (out.text.data(), (int)out.text.size());
}
} // namespace jsonfield
