#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A small JSON reader for the test fixtures: numbers, strings, booleans, null, arrays, objects.
struct JsonValue
{
    enum class Kind
    {
        Null,
        Boolean,
        Number,
        String,
        Array,
        Object
    };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    bool isNull() const { return kind == Kind::Null; }
    // Member `key` of an object; throws std::runtime_error when absent.
    const JsonValue& operator[](const std::string& key) const;
    // Element `i` of an array.
    const JsonValue& operator[](std::size_t i) const { return items.at(i); }
    std::size_t size() const { return kind == Kind::Object ? members.size() : items.size(); }
    bool has(const std::string& key) const { return members.count(key) != 0; }
};

// Parses JSON text; throws std::runtime_error on malformed input.
JsonValue parseJson(std::string_view text);

// Reads and parses a JSON file; throws std::runtime_error when it cannot be read.
JsonValue readJsonFile(const std::string& path);
