#!/usr/bin/env bash
# Makes the update package of a build: a gzip-compressed tar archive of one version's installed tree
# (bin/kestmor, the icons), the same tree that `make install` puts in lib/kestmor/versions/<version>/.
# Usage: make-package.sh <build folder> [<package file>]
set -euo pipefail

build=${1:?usage: make-package.sh <build folder> [<package file>]}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage/prefix" >/dev/null
versions=("$stage"/prefix/lib/kestmor/versions/*)
if [ "${#versions[@]}" != 1 ]; then
  echo "make-package: expected one version in the installed tree" >&2
  exit 1
fi
version=$(basename "${versions[0]}")
package=${2:-$build/kestmor-$version-linux-x86_64.tar.gz}
# Plain entries only: no owner names, numeric ids, sorted, so that one tree always gives one archive.
tar -C "${versions[0]}" --sort=name --owner=0 --group=0 --numeric-owner -czf "$package" .
echo "$package"
