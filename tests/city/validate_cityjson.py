"""Validates a CityJSON file, or a CityJSONSeq stream, against the CityJSON 2.0 schemas.

Usage: validate_cityjson.py SCHEMA_DIR FILE [--seq]
Prints "valid N" (N: the objects checked) and exits 0, or prints the first error and exits 1.
The schemas refer to each other by file name, which are resolved in SCHEMA_DIR.
"""
import json
import pathlib
import sys

import jsonschema


def validator_maker(schema_dir):
    """A function that gives the draft 7 validator of one schema file, the others resolvable.

    Debian's jsonschema (4.10) resolves references with RefResolver; a newer one with the
    referencing package."""
    schemas = {}
    for path in sorted(schema_dir.glob("*.schema.json")):
        schema = json.loads(path.read_text())
        schemas[path.name] = schema
        schemas[schema["$id"]] = schema
    try:
        import referencing
        import referencing.jsonschema
    except ImportError:
        def make(name):
            schema = schemas[name]
            resolver = jsonschema.RefResolver(schema["$id"], schema, store=schemas)
            return jsonschema.Draft7Validator(schema, resolver=resolver)
        return make
    registry = referencing.Registry().with_resources(
        (uri, referencing.Resource.from_contents(
            schema, default_specification=referencing.jsonschema.DRAFT7))
        for uri, schema in schemas.items())

    def make_new(name):
        return jsonschema.Draft7Validator(schemas[name], registry=registry)
    return make_new


def main():
    schema_dir = pathlib.Path(sys.argv[1])
    path = pathlib.Path(sys.argv[2])
    validator = validator_maker(schema_dir)

    if "--seq" in sys.argv[3:]:
        lines = path.read_text().splitlines()
        documents = [(validator("cityjson.schema.json"), json.loads(lines[0]))]
        feature = validator("cityjsonfeature.schema.json")
        documents += [(feature, json.loads(line)) for line in lines[1:]]
    else:
        documents = [(validator("cityjson.schema.json"), json.loads(path.read_text()))]
    for number, (checker, document) in enumerate(documents):
        error = jsonschema.exceptions.best_match(checker.iter_errors(document))
        if error is not None:
            print(f"object {number}: {error.message} at {list(error.absolute_path)[:6]}")
            return 1
    print(f"valid {len(documents)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
