#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that the build and the whole
# test suite need and that this machine lacks.  Called by ./test.sh; run it
# by hand to set up a machine.  DORNEL_SKIP_INSTALL=1 skips it.
#
#   scripts/install-deps.sh           everything below
#   scripts/install-deps.sh --build   what building the programs needs (the
#                                     "build" and "build libraries" lines):
#                                     the README's first command runs this
#
#   build:           cmake g++ libgtest-dev pkg-config
#   build libraries: r-mathlib (R's standalone math library, the results
#                    table's p-values), zlib1g-dev (tables written
#                    gzip-compressed), libzstd-dev (tables written
#                    zstd-compressed, names ending in .zst; and read: the
#                    phenotype tables, set lists and regions files of
#                    dornel-prep, as plink2 writes them), libhts-dev
#                    (htslib, which dornel-prep reads VCF/BCF with; without
#                    it dornel-prep is not built)
#   VCF preparation: tabix and bcftools (test fixtures), plink2 (makes the
#                    PLINK 1 .bed test fixture again from its VCF)
#   workflow:        snakemake python3-matplotlib python3-yaml, python3-jsonschema
#                    (the configuration's schema, Snakemake's validate), chromium
#                    (renders the workflow's report page in a test),
#                    node-react node-react-dom (the report page's scripts when
#                    it is written without network access),
#                    python3-scipy (the QQ plot's band of the expected order
#                    statistics), slurm-wlm munge (the single-node SLURM
#                    cluster of the workflow's cluster test)
#   hardening:       clang libclang-rt-14-dev (libFuzzer, ThreadSanitizer),
#                    valgrind (memcheck over every fixture)
#   packaging:       dpkg-dev (the .deb), groff mandoc man-db (man page checks),
#                    python3-debian (reads the packages' machine-readable
#                    copyright files in the package test)
set -euo pipefail

build_packages=(cmake g++ libgtest-dev pkg-config
                r-mathlib zlib1g-dev libzstd-dev libhts-dev)
packages=("${build_packages[@]}"
          tabix bcftools plink2
          snakemake python3-matplotlib python3-yaml python3-jsonschema chromium node-react node-react-dom
          python3-scipy slurm-wlm munge
          clang libclang-rt-14-dev valgrind
          dpkg-dev groff mandoc man-db python3-debian)

case "${1:-}" in
  "") ;;
  --build) packages=("${build_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--build]" >&2; exit 2 ;;
esac

[ "${DORNEL_SKIP_INSTALL:-0}" = 1 ] && exit 0

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: not root and no sudo; run as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
