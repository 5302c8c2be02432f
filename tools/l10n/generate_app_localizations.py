#!/usr/bin/env python3
"""Turns the message files core/l10n/texts/app_<code>.json into the typed C++ catalogue.

Input: catalogue.json (languages, required languages, parameter types) and one JSON object per
language. English (app_en.json) defines the keys, their order and their parameters: a parameter is
written {name} in the text; a select message is an object of cases that ends with "other".
A language listed in baseLanguages (zh_Hant on zh) holds only the texts that differ from its base.

Output (into --out-dir/core/l10n):
  app_localizations_messages.h   abstract AppLocalizations with one member per key
  app_localizations_<code>.h/.cpp one class per language file present
  catalogue_languages_table.cpp  the table of built languages and the required-language list

Any missing key, unknown key, placeholder mismatch or missing required language is reported with
its file and key, and the generator exits with status 1 so that the build stops.
"""

import argparse
import json
import os
import re
import sys
from collections import OrderedDict

PLACEHOLDER = re.compile(r"\{([A-Za-z_][A-Za-z0-9_]*)\}")
KEY = re.compile(r"^[a-z][A-Za-z0-9]*$")


class CatalogueError(Exception):
    pass


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=OrderedDict)
    except (OSError, ValueError) as e:
        raise CatalogueError(f"{path}: cannot read: {e}")


def split_text(text, where):
    """Splits a text into literal pieces and placeholder names: ["Point #", ("number",)]."""
    parts = []
    pos = 0
    for m in PLACEHOLDER.finditer(text):
        if m.start() > pos:
            parts.append(text[pos:m.start()])
        parts.append((m.group(1),))
        pos = m.end()
    if pos < len(text):
        parts.append(text[pos:])
    for piece in parts:
        if isinstance(piece, str) and ("{" in piece or "}" in piece):
            raise CatalogueError(f"{where}: stray brace in {text!r} (placeholders are {{name}})")
    return parts


def placeholders(parts):
    return [p[0] for p in parts if isinstance(p, tuple)]


class Message:
    def __init__(self, key, english, config):
        self.key = key
        self.select_param = config["selectParameters"].get(key)
        if isinstance(english, dict):
            if not self.select_param:
                raise CatalogueError(f"app_en.json: {key}: select message without a declared parameter")
            if list(english.keys())[-1:] != ["other"]:
                raise CatalogueError(f"app_en.json: {key}: the last case of a select must be \"other\"")
            self.cases = list(english.keys())
            self.params = [self.select_param]
        else:
            if not isinstance(english, str):
                raise CatalogueError(f"app_en.json: {key}: text expected")
            if self.select_param:
                raise CatalogueError(f"app_en.json: {key}: declared as select but has a plain text")
            self.cases = None
            names = placeholders(split_text(english, f"app_en.json: {key}"))
            if len(set(names)) != len(names):
                raise CatalogueError(f"app_en.json: {key}: a placeholder occurs twice")
            self.params = names
        ints = config["integerParameters"].get(key, [])
        for name in ints:
            if name not in self.params:
                raise CatalogueError(f"catalogue.json: {key}: integer parameter {name} not in the English text")
        self.int_params = set(ints)

    def check(self, value, where):
        if self.cases is not None:
            if not isinstance(value, dict):
                raise CatalogueError(f"{where}: select cases expected")
            if list(value.keys()) != self.cases:
                raise CatalogueError(f"{where}: cases {list(value.keys())} differ from {self.cases}")
            for case, text in value.items():
                if not isinstance(text, str):
                    raise CatalogueError(f"{where}.{case}: text expected")
                if placeholders(split_text(text, f"{where}.{case}")):
                    raise CatalogueError(f"{where}.{case}: a select case takes no placeholder")
            return
        if not isinstance(value, str):
            raise CatalogueError(f"{where}: text expected")
        names = placeholders(split_text(value, where))
        if sorted(names) != sorted(self.params):
            raise CatalogueError(
                f"{where}: placeholders {names} must be exactly {self.params}, each once")

    def signature(self, cls=None):
        args = []
        for name in self.params:
            args.append(f"qint64 {name}" if name in self.int_params else f"const QString& {name}")
        prefix = f"{cls}::" if cls else ""
        return f"QString {prefix}{self.key}({', '.join(args)}) const"


def cpp_literal(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append(f"\\x{ord(ch):02x}\"\"")
        else:
            out.append(ch)
    return 'QStringLiteral("' + "".join(out) + '")'


def text_expression(message, text):
    pieces = []
    for part in split_text(text, message.key):
        if isinstance(part, tuple):
            name = part[0]
            pieces.append(f"QString::number({name})" if name in message.int_params else name)
        else:
            pieces.append(cpp_literal(part))
    if not pieces:
        return "QString()"
    if len(pieces) == 1 and not pieces[0].startswith("QStringLiteral") and not pieces[0].startswith("QString::"):
        return f"QString({pieces[0]})"
    return " + ".join(pieces)


def class_name(code, config):
    if code in config["classNames"]:
        return config["classNames"][code]
    return "AppLocalizations" + "".join(p[:1].upper() + p[1:].lower() for p in code.split("_"))


def file_stem(code):
    return "app_localizations_" + code.lower()


HEADER_NOTE = "// Generated from core/l10n/*.json by tools/l10n/generate_app_localizations.py; do not edit.\n"


def write(path, text):
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def generate_base(messages):
    lines = [HEADER_NOTE, "#pragma once\n", "#include <QString>\n",
             "class QObject;\n",
             "// The typed message catalogue: one member per message key. A plain message answers a",
             "// constant text; a parametrised one inserts its arguments (integers in plain ASCII decimal)",
             "// in the places its language gives them. Implementations are stateless and immutable.",
             "class AppLocalizations {",
             "public:",
             "    virtual ~AppLocalizations() = default;\n",
             "    // The catalogue of the nearest localization scope at or above `viewPosition`, or nullptr.",
             "    // Defined with LocalizationScope, which holds the catalogue.",
             "    static const AppLocalizations* of(const QObject* viewPosition);\n",
             "    // The catalogue's language code as its file names it (\"en\", \"fil\", \"zh_Hant\").",
             "    virtual QString languageCode() const = 0;\n"]
    for m in messages:
        lines.append(f"    virtual {m.signature()} = 0;")
    lines += ["", "protected:", "    AppLocalizations() = default;", "};", ""]
    return "\n".join(lines)


def generate_language(code, texts, messages, config, base_code):
    cls = class_name(code, config)
    stem = file_stem(code)
    if base_code:
        parent = class_name(base_code, config)
        parent_header = f"core/l10n/{file_stem(base_code)}.h"
    else:
        parent = "AppLocalizations"
        parent_header = "core/l10n/app_localizations_messages.h"
    # A language that another one refines is left open for that subclass.
    refined = code in config["baseLanguages"].values()
    final = "" if refined else " final"
    own = [m for m in messages if m.key in texts]
    h = [HEADER_NOTE, "#pragma once\n", f'#include "{parent_header}"\n',
         f"class {cls}{final} : public {parent} {{", "public:",
         f"    QString languageCode() const override;"]
    for m in own:
        h.append(f"    {m.signature()} override;")
    h += ["};", ""]
    c = [HEADER_NOTE, f'#include "core/l10n/{stem}.h"\n',
         f"QString {cls}::languageCode() const", "{", f"    return {cpp_literal(code)};", "}", ""]
    for m in own:
        value = texts[m.key]
        c.append(m.signature(cls))
        c.append("{")
        if m.cases is not None:
            for case in m.cases[:-1]:
                c.append(f"    if ({m.select_param} == u\"{case}\")")
                c.append(f"        return {cpp_literal(value[case])};")
            c.append(f"    return {cpp_literal(value['other'])};")
        else:
            c.append(f"    return {text_expression(m, value)};")
        c.append("}")
        c.append("")
    return "\n".join(h), "\n".join(c)


def generate_table(built, config, messages):
    lines = [HEADER_NOTE, '#include "core/l10n/catalogue_languages.h"\n']
    for code in built:
        lines.append(f'#include "core/l10n/{file_stem(code)}.h"')
    lines += ["", "namespace {", ""]
    for code in built:
        cls = class_name(code, config)
        lines.append(f"std::unique_ptr<AppLocalizations> create{cls}() {{ return std::make_unique<{cls}>(); }}")
    lines += ["", "const CatalogueLanguage kBuiltLanguages[] = {"]
    for code in built:
        lines.append(f'    {{u"{code}", &create{class_name(code, config)}}},')
    lines += ["};", "", "const QStringView kRequiredLanguages[] = {"]
    for code in config["requiredLanguages"]:
        lines.append(f'    u"{code}",')
    lines += ["};", "", "const QStringView kAllLanguages[] = {"]
    for code in config["languages"]:
        lines.append(f'    u"{code}",')
    lines += ["};", "", "const PlainMessage kPlainMessages[] = {"]
    for m in messages:
        if not m.params:
            lines.append(f'    {{u"{m.key}", &AppLocalizations::{m.key}}},')
    lines += ["};", "", "} // namespace", "",
              "std::span<const PlainMessage> plainMessages() { return kPlainMessages; }",
              "std::span<const CatalogueLanguage> builtCatalogueLanguages() { return kBuiltLanguages; }",
              "std::span<const QStringView> requiredCatalogueLanguages() { return kRequiredLanguages; }",
              "std::span<const QStringView> allCatalogueLanguages() { return kAllLanguages; }", ""]
    return "\n".join(lines)


def run(config_path, text_dir, out_dir):
    config = load_json(config_path)
    for field in ("languages", "requiredLanguages", "baseLanguages", "classNames",
                  "integerParameters", "selectParameters"):
        if field not in config:
            raise CatalogueError(f"{config_path}: missing {field}")
    languages = config["languages"]
    if languages[:1] != ["en"]:
        raise CatalogueError(f"{config_path}: English must be the first language")
    for code in config["requiredLanguages"]:
        if code not in languages:
            raise CatalogueError(f"{config_path}: required language {code} is not a catalogue language")

    present = {}
    for name in sorted(os.listdir(text_dir)):
        m = re.fullmatch(r"app_(.+)\.json", name)
        if not m:
            continue
        if m.group(1) not in languages:
            raise CatalogueError(f"{name}: {m.group(1)} is not one of the catalogue languages")
        present[m.group(1)] = os.path.join(text_dir, name)
    errors = []
    for code in config["requiredLanguages"]:
        if code not in present:
            errors.append(f"app_{code}.json: missing (the language is required)")
    if "en" not in present:
        raise CatalogueError("\n".join(errors))

    english = load_json(present["en"])
    messages = []
    for key, value in english.items():
        if not KEY.match(key):
            errors.append(f"app_en.json: {key}: not a valid member name")
            continue
        try:
            messages.append(Message(key, value, config))
        except CatalogueError as e:
            errors.append(str(e))
    for key in list(config["integerParameters"]) + list(config["selectParameters"]):
        if key not in english:
            errors.append(f"catalogue.json: {key} is not a key of app_en.json")
    by_key = {m.key: m for m in messages}

    built = [code for code in languages if code in present]
    texts = {}
    for code in built:
        data = english if code == "en" else load_json(present[code])
        name = os.path.basename(present[code])
        base = config["baseLanguages"].get(code)
        if base and base not in present:
            errors.append(f"{name}: needs app_{base}.json, whose texts it refines")
        for key, value in data.items():
            if key not in by_key:
                errors.append(f"{name}: {key}: not a key of app_en.json")
                continue
            try:
                by_key[key].check(value, f"{name}: {key}")
            except CatalogueError as e:
                errors.append(str(e))
        if not base:
            for m in messages:
                if m.key not in data:
                    errors.append(f"{name}: {m.key}: missing")
        texts[code] = data
    if errors:
        raise CatalogueError("\n".join(errors))

    target = os.path.join(out_dir, "core", "l10n")
    os.makedirs(target, exist_ok=True)
    write(os.path.join(target, "app_localizations_messages.h"), generate_base(messages))
    for code in built:
        header, source = generate_language(code, texts[code], messages, config,
                                           config["baseLanguages"].get(code))
        write(os.path.join(target, file_stem(code) + ".h"), header)
        write(os.path.join(target, file_stem(code) + ".cpp"), source)
    write(os.path.join(target, "catalogue_languages_table.cpp"), generate_table(built, config, messages))
    return built


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--config", required=True)
    parser.add_argument("--texts", required=True, help="folder holding app_<code>.json")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    try:
        run(args.config, args.texts, args.out_dir)
    except CatalogueError as e:
        for line in str(e).splitlines():
            print(f"message catalogue: {line}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
