#!/usr/bin/env python3
"""Checks the JSON Schema of the description format (it is a valid draft
2020-12 schema) and validates each description file given against it.
A few descriptions the reader refuses are refused by the schema too.

    check_schema.py SCHEMA DESCRIPTION...
"""
import json
import sys

import jsonschema

REFUSED = [
    {"parameters": []},
    {"version": 2, "parameters": []},
    {"version": 1, "parameters": [{"name": "a", "type": "uint24"}]},
    {"version": 1, "parameters": [{"name": "a", "type": "uint8", "mxa": 1}]},
    {"version": 1, "parameters": [{"name": "a", "type": "text", "min": 1}]},
    {"version": 1, "parameters": [{"name": "a", "type": "uint8", "min": "1"}]},
    {"version": 1, "parameters": [{"name": "a", "type": "enum"}]},
    {"version": 1, "parameters": [{"name": "a", "type": "struct",
                                   "fields": [{"name": "x", "type": "uint8"}]}]},
]


def main():
    schema_path, descriptions = sys.argv[1], sys.argv[2:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = False
    for path in descriptions:
        with open(path, encoding="utf-8") as f:
            description = json.load(f)
        for error in validator.iter_errors(description):
            print(f"{path}: /{'/'.join(map(str, error.absolute_path))}: {error.message}")
            failed = True
    for case in REFUSED:
        if validator.is_valid(case):
            print(f"the schema takes what the reader refuses: {json.dumps(case)}")
            failed = True
    if not failed:
        print(f"{len(descriptions)} passed, 0 failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
