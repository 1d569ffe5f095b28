/*
 * Turns JSON text into a JsonValue tree by recursive descent over one shared cursor, `at`.
 * parseValue picks the kind of value from the first character that is not white space and calls
 * itself for array items and object members, so deeper nesting uses more call stack. Each parsing
 * step leaves the cursor just past what it read, which is where the next one starts. The finished
 * tree owns its strings, so it may outlive the text.
 */
#include "support/json.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{

struct Parser
{
    std::string_view text;
    std::size_t at = 0;

    [[noreturn]] void fail(const char* what) const
    {
        throw std::runtime_error(std::string("json: ") + what + " at offset " + std::to_string(at));
    }

    void skipSpace()
    {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
            ++at;
    }

    // Moves the cursor only on a full match, so a failed try leaves it in place for the next
    // alternative. Near the end substr yields a shorter piece, which cannot equal the word.
    bool consume(std::string_view word)
    {
        if (text.substr(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }

    std::string parseString()
    {
        if (text[at] != '"')
            fail("expected a string");
        ++at;
        std::string out;
        while (at < text.size() && text[at] != '"')
        {
            char c = text[at++];
            if (c == '\\' && at < text.size())
            {
                char e = text[at++];
                switch (e)
                {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    at += 4;
                    out += '?';
                    break;
                default:
                    out += e;
                    break;
                }
            }
            else
                out += c;
        }
        if (at >= text.size())
            fail("unterminated string");
        ++at;
        return out;
    }

    JsonValue parseValue()
    {
        skipSpace();
        if (at >= text.size())
            fail("unexpected end");
        JsonValue value;
        char c = text[at];
        if (c == '{')
        {
            value.kind = JsonValue::Kind::Object;
            ++at;
            skipSpace();
            if (text[at] == '}')
            {
                ++at;
                return value;
            }
            for (;;)
            {
                skipSpace();
                std::string key = parseString();
                skipSpace();
                if (text[at] != ':')
                    fail("expected ':'");
                ++at;
                // A repeated key overwrites the earlier member, so the last one counts.
                value.members[key] = parseValue();
                skipSpace();
                if (text[at] == ',')
                {
                    ++at;
                    continue;
                }
                if (text[at] == '}')
                {
                    ++at;
                    return value;
                }
                fail("expected ',' or '}'");
            }
        }
        if (c == '[')
        {
            value.kind = JsonValue::Kind::Array;
            ++at;
            skipSpace();
            if (text[at] == ']')
            {
                ++at;
                return value;
            }
            for (;;)
            {
                value.items.push_back(parseValue());
                skipSpace();
                if (text[at] == ',')
                {
                    ++at;
                    continue;
                }
                if (text[at] == ']')
                {
                    ++at;
                    return value;
                }
                fail("expected ',' or ']'");
            }
        }
        if (c == '"')
        {
            value.kind = JsonValue::Kind::String;
            value.text = parseString();
            return value;
        }
        if (consume("true") || consume("false"))
        {
            value.kind = JsonValue::Kind::Boolean;
            // The cursor is now just past the word, so its last two letters tell which one
            // matched: "true" ends in "ue", "false" in "se".
            value.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
            return value;
        }
        // The default kind is already Null, so nothing needs to be set.
        if (consume("null"))
            return value;
        // Whatever matched no case above must be a number. from_chars reports how far it read, and
        // a number too large for a double fails like a word that is no value.
        value.kind = JsonValue::Kind::Number;
        const char* first = text.data() + at;
        auto [end, ec] = std::from_chars(first, text.data() + text.size(), value.number);
        if (ec != std::errc())
            fail("expected a value");
        at += static_cast<std::size_t>(end - first);
        return value;
    }
};

} // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    // Only objects fill `members`, so a lookup on another kind of value also ends in the
    // exception.
    auto found = members.find(key);
    if (found == members.end())
        throw std::runtime_error("json: no member " + key);
    return found->second;
}

JsonValue parseJson(std::string_view text)
{
    Parser parser{text};
    JsonValue value = parser.parseValue();
    return value;
}

JsonValue readJsonFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // The temporary string lives until parseJson has returned, long enough for the parser's view
    // of it.
    return parseJson(buffer.str());
}
