#!/usr/bin/env python3
"""Turns the permission data files and the local pages into C++ sources.

Reads permissions/app.json, permissions/manifests/*.json and
permissions/capabilities/*.json, compresses each local page with the brotli
tool, hashes each page script, takes the default window icon from
window_icon_picture.py, and writes the definitions that
src/permissions/generated_data.hpp declares.

The data is checked here, so a broken manifest fails the build rather than the
start of the program.
"""
import argparse
import base64
import hashlib
import json
import pathlib
import re
import subprocess
import sys
import tempfile

from window_icon_picture import ICON_HEIGHT, ICON_WIDTH, draw_icon

# Must equal kAppManifestKey in manifest.hpp.
APP_MANIFEST_KEY = "__app__"


def fail(message):
    sys.exit(f"generate_context: {message}")


def load_json(path):
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        fail(f"{path}: {error}")


def cxx_string(text):
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append(f'\\{byte:03o}')
    return '"' + "".join(out) + '"'


def cxx_views(name, items):
    body = ", ".join(cxx_string(i) for i in items)
    return f"constexpr std::string_view {name}[] = {{{body}}};"


def cxx_bytes(name, data):
    lines = []
    for start in range(0, len(data), 24):
        lines.append("    " + ",".join(str(b) for b in data[start:start + 24]) + ",")
    body = "\n".join(lines)
    return f"alignas(16) constexpr unsigned char {name}[] = {{\n{body}\n}};"


def permission_suffix(command):
    return command.replace("_", "-")


def load_manifests(folder):
    manifests = {}
    for path in sorted(folder.glob("*.json")):
        data = load_json(path)
        key = data.get("key")
        if not isinstance(key, str) or key in manifests:
            fail(f"{path}: missing or repeated manifest key")
        commands = data.get("commands", [])
        if len(set(commands)) != len(commands):
            fail(f"{path}: a command is listed twice")
        permissions = {}
        for command in commands:
            permissions["allow-" + permission_suffix(command)] = (command, "")
            permissions["deny-" + permission_suffix(command)] = ("", command)
        default = data.get("default")
        if key == APP_MANIFEST_KEY and default is not None:
            fail(f"{path}: the application's manifest has no default set")
        manifests[key] = {"permissions": dict(sorted(permissions.items())), "default": default}
    if APP_MANIFEST_KEY not in manifests:
        fail("the application's own manifest is missing")
    return manifests


def split_reference(reference):
    if ":" not in reference:
        return APP_MANIFEST_KEY, reference
    key, _, name = reference.rpartition(":")
    return key, name


def check_reference(manifests, reference, owner=None, seen=()):
    """Resolves a reference the way the program will, to fail the build early."""
    key, name = split_reference(reference)
    if ":" not in reference and owner is not None:
        key = owner
    manifest = manifests.get(key)
    if manifest is None:
        fail(f"unknown manifest in permission reference {reference!r}")
    if name == "default":
        if manifest["default"] is None:
            fail(f"manifest {key!r} has no default set ({reference!r})")
        if reference in seen:
            fail(f"permission set {reference!r} contains itself")
        for member in manifest["default"]:
            check_reference(manifests, member, key, seen + (reference,))
    elif name not in manifest["permissions"]:
        fail(f"unknown permission {reference!r}")


def load_capability(path, manifests):
    data = load_json(path)
    for field in ("identifier", "description", "local", "windows", "webviews", "remote_urls",
                  "permissions"):
        if field not in data:
            fail(f"{path}: missing {field!r}")
    for reference in data["permissions"]:
        check_reference(manifests, reference)
    return data


def compress(brotli_tool, data):
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "page"
        target = pathlib.Path(folder) / "page.br"
        source.write_bytes(data)
        subprocess.run([brotli_tool, "-q", "11", "-f", "-o", str(target), str(source)],
                       check=True)
        packed = target.read_bytes()
        # The stream must restore the page byte for byte.
        restored = pathlib.Path(folder) / "restored"
        subprocess.run([brotli_tool, "-d", "-f", "-o", str(restored), str(target)], check=True)
        if restored.read_bytes() != data:
            fail("brotli did not restore a page byte for byte")
        return packed


def write_sources(out, app, manifests, capabilities, pages, hashes, icon):
    header = ('// Generated by src/permissions/generate_context.py from permissions/ and '
              'pages/. Do not edit.\n#include "permissions/generated_data.hpp"\n\n'
              "namespace mv::permissions {\n")

    # Identity and manifest.
    package = app["package"]
    lines = [header]
    lines.append(f"const std::string_view kAppIdentifier = {cxx_string(app['identifier'])};")
    lines.append(f"const std::string_view kProductName = {cxx_string(app['product_name'])};")
    lines.append(f"const std::string_view kAppVersion = {cxx_string(app['version'])};\n")
    lines.append("namespace data {\nnamespace {")
    lines.append(cxx_views("kBundleIcons", app["bundle_icons"]))
    lines.append(cxx_views("kCapabilityNames", app["capabilities"]))
    lines.append("}  // namespace\n")
    lines.append("const AppManifestRecord kAppManifest{")
    for field in ("product_name", "version", "identifier", "frontend_dist"):
        lines.append(f"    {cxx_string(app[field])},")
    lines.append("    kBundleIcons, kCapabilityNames,")
    for field in ("name", "authors", "description", "package_name"):
        lines.append(f"    {cxx_string(package[field])},")
    lines.append("};\n}  // namespace data\n}  // namespace mv::permissions")
    (out / "app_manifest_data.cpp").write_text("\n".join(lines) + "\n")

    # Permission manifests and capabilities.
    lines = [header, "namespace data {\nnamespace {"]
    keys = sorted(manifests)
    lines.append(cxx_views("kKeys", keys))
    records, members = [], []
    for key in keys:
        for identifier, (allowed, denied) in manifests[key]["permissions"].items():
            records.append(f"    {{{cxx_string(key)}, {cxx_string(identifier)}, "
                           f"{cxx_string(allowed)}, {cxx_string(denied)}}},")
        for member in manifests[key]["default"] or []:
            members.append(f"    {{{cxx_string(key)}, {cxx_string(member)}}},")
    default_sets = [key for key in keys if manifests[key]["default"] is not None]
    lines.append(cxx_views("kDefaultSetOwners", default_sets))
    lines.append("constexpr PermissionRecord kPermissionRecords[] = {\n" + "\n".join(records) +
                 "\n};")
    # An empty array is not allowed; a leading sentinel is skipped below.
    lines.append("constexpr SetMemberRecord kSetMemberRecords[] = {\n    {\"\", \"\"},\n" +
                 "\n".join(members) + "\n};")
    for name, capability in capabilities.items():
        for field in ("windows", "webviews", "remote_urls", "permissions"):
            values = capability[field] or [""]
            lines.append(cxx_views(f"k_{name}_{field}", values))
    lines.append("}  // namespace\n")
    lines.append("const std::span<const std::string_view> kManifestKeys{kKeys};")
    lines.append("const std::span<const std::string_view> kManifestsWithDefaultSet{"
                 "kDefaultSetOwners};")
    lines.append("const std::span<const PermissionRecord> kPermissions{kPermissionRecords};")
    lines.append("const std::span<const SetMemberRecord> kDefaultSetMembers = "
                 "std::span<const SetMemberRecord>(kSetMemberRecords).subspan(1);")
    for name, capability in capabilities.items():
        def span(field):
            count = len(capability[field])
            return f"std::span<const std::string_view>(k_{name}_{field}).first({count})"
        lines.append(f"const CapabilityRecord k_{name}_capability{{")
        lines.append(f"    {cxx_string(capability['identifier'])}, "
                     f"{cxx_string(capability['description'])}, "
                     f"{'true' if capability['local'] else 'false'},")
        lines.append(f"    {span('windows')}, {span('webviews')},")
        lines.append(f"    {span('remote_urls')}, {span('permissions')},")
        lines.append("};")
    lines.append("const CapabilityRecord& kDefaultCapability = k_default_capability;")
    lines.append("const CapabilityRecord& kPanelOperatorCapability = "
                 "k_panel_operator_capability;")
    lines.append("}  // namespace data\n}  // namespace mv::permissions")
    (out / "permission_data.cpp").write_text("\n".join(lines) + "\n")

    # Local pages.
    lines = [header, "namespace data {\nnamespace {"]
    for index, (_, packed) in enumerate(pages):
        lines.append(cxx_bytes(f"kPage{index}", packed))
    lines.append(cxx_views("kHashes", hashes))
    entries = ", ".join(f"{{{cxx_string(path)}, kPage{index}}}"
                        for index, (path, _) in enumerate(pages))
    lines.append(f"constexpr PageRecord kPageRecords[] = {{{entries}}};")
    lines.append("}  // namespace\n")
    lines.append("const std::span<const PageRecord> kLocalPages{kPageRecords};")
    lines.append("const std::span<const std::string_view> kScriptHashes{kHashes};")
    lines.append("}  // namespace data\n}  // namespace mv::permissions")
    (out / "local_pages_data.cpp").write_text("\n".join(lines) + "\n")

    # Window icon.
    lines = [header, "namespace data {\nnamespace {"]
    lines.append(cxx_bytes("kIcon", icon))
    lines.append("}  // namespace\n")
    lines.append(f"const std::uint32_t kWindowIconWidth = {ICON_WIDTH};")
    lines.append(f"const std::uint32_t kWindowIconHeight = {ICON_HEIGHT};")
    lines.append("const std::span<const unsigned char> kWindowIconRgba{kIcon};")
    lines.append("}  // namespace data\n}  // namespace mv::permissions")
    (out / "window_icon_data.cpp").write_text("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--data", required=True, type=pathlib.Path)
    parser.add_argument("--pages", required=True, type=pathlib.Path)
    parser.add_argument("--brotli", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    app = load_json(args.data / "app.json")
    if not re.fullmatch(r"(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)", app["version"]):
        fail("the version is not MAJOR.MINOR.PATCH")
    manifests = load_manifests(args.data / "manifests")
    capabilities = {}
    for path in sorted((args.data / "capabilities").glob("*.json")):
        capability = load_capability(path, manifests)
        capabilities[capability["identifier"].replace("-", "_")] = capability
    for needed in ("default", "panel_operator"):
        if needed not in capabilities:
            fail(f"capability {needed!r} is missing")
    for name in app["capabilities"]:
        if name.replace("-", "_") not in capabilities:
            fail(f"the application references an unknown capability {name!r}")

    pages, hashes = [], []
    for path in app["local_pages"]:
        text = (args.pages / path.lstrip("/")).read_bytes()
        pages.append((path, compress(args.brotli, text)))
        if path.endswith(".js"):
            digest = base64.b64encode(hashlib.sha256(text).digest()).decode("ascii")
            hashes.append(f"'sha256-{digest}'")

    icon = draw_icon()
    if len(icon) != ICON_WIDTH * ICON_HEIGHT * 4:
        fail("the icon has the wrong size")
    args.out.mkdir(parents=True, exist_ok=True)
    write_sources(args.out, app, manifests, capabilities, pages, hashes, icon)


if __name__ == "__main__":
    main()
