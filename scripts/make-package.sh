#!/usr/bin/env bash
# Makes the update package of a build: a gzip-compressed tar archive of one version's installed tree
# (bin/kestmor, the icons), the same tree that `make install` puts in lib/kestmor/versions/<version>/.
# Usage: make-package.sh <build folder> [<package file>]
#
# The program goes in stripped; its debug part is written beside the package (<package without .tar.gz>.debug)
# and the program names it (a GNU debug link) for a debugger that finds the two side by side.
#
# One tree always gives the same bytes: entries sorted, owner 0, fixed modes, every time set to
# SOURCE_DATE_EPOCH (by default the time of the last commit), and gzip without name or time.
#
# The program installs a package only when its signature's trusted comment names the package of the
# release's version, "file:kestmor-<version>-linux-x86_64.tar.gz" (so that an older release's signature
# cannot pass for a newer one). With KESTMOR_SIGNING_KEY naming a minisign secret key, the package is
# signed that way into <package>.minisig; to sign by hand:
#   minisign -S -s <secret key> -m <package> -t "file:kestmor-<version>-linux-x86_64.tar.gz"
set -euo pipefail

build=${1:?usage: make-package.sh <build folder> [<package file>]}
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/prefix" >/dev/null
versions=("$stage"/prefix/lib/kestmor/versions/*)
if [ "${#versions[@]}" != 1 ]; then
  echo "make-package: expected one version in the installed tree" >&2
  exit 1
fi
tree=${versions[0]}
version=$(basename "$tree")
# The tests offer one build as releases of several versions: the tree then declares the version given.
if [ -n "${KESTMOR_PACKAGE_VERSION:-}" ]; then
  version=$KESTMOR_PACKAGE_VERSION
  printf '%s\n' "$version" >"$tree/share/kestmor/version"
fi
name=kestmor-$version-linux-x86_64
package=${2:-$build/$name.tar.gz}
debug=${package%.tar.gz}.debug

program=$tree/bin/kestmor
objcopy --only-keep-debug "$program" "$stage/debug"
objcopy --strip-all "$program"
# The link holds the debug file's name and checksum; the name is that of the file beside the package.
cp "$stage/debug" "$stage/$(basename "$debug")"
objcopy --add-gnu-debuglink="$stage/$(basename "$debug")" "$program"
# The tests package another program in place of the build's: one built as another version (stripped
# already), or one that cannot start.
if [ -n "${KESTMOR_PACKAGE_PROGRAM:-}" ]; then
  install -m 0755 "$KESTMOR_PACKAGE_PROGRAM" "$program"
fi

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 0)}
tar -C "$tree" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
  --mode='u+rwX,go+rX,go-w' -cf - . | gzip -9n >"$stage/package"
mv "$stage/package" "$package"
chmod 0644 "$stage/debug"
mv "$stage/debug" "$debug"

if [ -n "${KESTMOR_SIGNING_KEY:-}" ]; then
  minisign -S -s "$KESTMOR_SIGNING_KEY" -m "$package" -x "$package.minisig" -t "file:$name.tar.gz" >/dev/null
  echo "$package.minisig"
fi
echo "$package"
