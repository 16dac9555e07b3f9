#!/usr/bin/env bash
# Makes a release of Pimo: the installed bundle (Pimo/bin/pimo, Pimo/VERSION) zipped,
# and the feed entry for it, signed with the publisher's Ed25519 key.
#
#   scripts/release.sh KEYFILE [--bundle DIR] [--url URL] [--notes URL] [--out DIR]
#
# KEYFILE   the private key (PEM, as made by `openssl genpkey -algorithm ed25519`); it
#           is only read, and must never be kept in the repository.
# --bundle  an already installed bundle folder; by default the bundle is built from
#           this source tree with `cmake --install` into a fresh staging folder.
# --url     the address the zip will be published at
#           (default https://$PIMO_UPDATE_HOST/pimo/Pimo-VERSION.zip).
# --notes   the address of the release notes (optional).
# --out     where the zip is written (default: the current folder).
#
# The feed entry (JSON) goes to standard output; everything else to standard error.
set -euo pipefail

die() { echo "release: $*" >&2; exit 1; }

[ $# -ge 1 ] || die "usage: scripts/release.sh KEYFILE [--bundle DIR] [--url URL] [--notes URL] [--out DIR]"
key=$1; shift
bundle="" url="" notes="" out="."
while [ $# -gt 0 ]; do
  case "$1" in
    --bundle) bundle=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) die "unknown option $1" ;;
  esac
done
[ -f "$key" ] || die "no key file $key"
command -v openssl >/dev/null || die "openssl is missing"
command -v python3 >/dev/null || die "python3 is missing"

source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "$bundle" ]; then
  echo "release: building the bundle" >&2
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPIMO_BUILD_BENCH=OFF >&2
  cmake --build "$work/build" --target pimo >&2
  cmake --install "$work/build" --prefix "$work/stage" --component pimo >&2
  bundle="$work/stage/Pimo"
fi
[ -d "$bundle" ] && [ ! -L "$bundle" ] || die "no bundle folder $bundle"
[ -f "$bundle/VERSION" ] || die "the bundle has no VERSION file"
[ -f "$bundle/bin/pimo" ] && [ -x "$bundle/bin/pimo" ] || die "the bundle has no executable bin/pimo"
version=$(tr -d ' \t\r\n' < "$bundle/VERSION")
[ -n "$version" ] || die "the VERSION file is empty"
[ -n "$url" ] || url="https://${PIMO_UPDATE_HOST:-updates.pimo.example}/pimo/Pimo-$version.zip"

mkdir -p "$out"
zip="$out/Pimo-$version.zip"

# The updater unpacks only plain files and folders and keeps only the execute bits,
# so links (such as versioned-library links) and special files are refused here.
python3 - "$bundle" "$zip" <<'PY'
import os, stat, sys, zipfile
bundle, target = sys.argv[1], sys.argv[2]
top = os.path.basename(os.path.normpath(bundle))
entries = []
for folder, dirs, files in os.walk(bundle):
    dirs.sort()
    for name in sorted(dirs) + sorted(files):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            sys.exit("release: %s is a link; ship the file itself" % path)
        if not (stat.S_ISREG(info.st_mode) or stat.S_ISDIR(info.st_mode)):
            sys.exit("release: %s is neither a file nor a folder" % path)
        entries.append((path, info))
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    def add(path, info):
        name = os.path.join(top, os.path.relpath(path, bundle)) if path != bundle else top
        if stat.S_ISDIR(info.st_mode):
            entry = zipfile.ZipInfo(name + "/")
            entry.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
            entry.create_system = 3
            z.writestr(entry, b"")
        else:
            entry = zipfile.ZipInfo(name)
            mode = 0o755 if info.st_mode & 0o111 else 0o644
            entry.external_attr = (stat.S_IFREG | mode) << 16
            entry.create_system = 3
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(entry, f.read())
    add(bundle, os.lstat(bundle))
    for path, info in entries:
        add(path, info)
PY

sha256=$(openssl dgst -sha256 -r "$zip" | cut -d' ' -f1)
printf 'pimo-update-v1\n%s\n%s\n' "$version" "$sha256" > "$work/message"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$work/message" -out "$work/signature"
openssl pkey -in "$key" -pubout -outform DER | tail -c 32 > "$work/public"
openssl dgst -sha256 -binary "$work/public" | head -c 8 > "$work/id"
signature=$(cat "$work/id" "$work/signature" | openssl base64 -A)
public=$(openssl base64 -A < "$work/public")
echo "release: $zip signed by key $public" >&2

python3 - "$version" "$url" "$notes" "$sha256" "$signature" <<'PY'
import json, sys
version, url, notes, sha256, signature = sys.argv[1:]
entry = {"version": version, "url": url}
if notes:
    entry["notes"] = notes
entry["sha256"] = sha256
entry["signature"] = signature
print(json.dumps(entry))
PY
