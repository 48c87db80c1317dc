#!/usr/bin/env bash
# The libraries the Windows build links, built static with mingw-w64 from Debian's own
# sources (the same versions and patches as the Linux build's -dev packages). Header-only
# libraries (spdlog, fmt, nlohmann-json) are copied from Debian's -dev headers.
#
#   third_party.sh <prefix>
#
# The prefix is a cache: a stamp of this script's contents says whether it is complete, so
# a second run costs nothing and a changed recipe rebuilds from scratch.
set -euo pipefail
# A download that fails its digest check inside $(…) must stop the whole script.
shopt -s inherit_errexit
PREFIX="$1"
HOST=x86_64-w64-mingw32
POOL=http://deb.debian.org/debian/pool/main
STAMP="$PREFIX/.movra-third-party"
WANT=$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
[ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$WANT" ] && exit 0

log() { printf '\033[1m[third-party]\033[0m %s\n' "$*" >&2; }
rm -rf "$PREFIX"
mkdir -p "$PREFIX/src" "$PREFIX/include" "$PREFIX/lib"
JOBS=$(nproc)

# Downloads a file of a Debian source package and checks it against the digest its .dsc
# records; nothing unchecked is ever unpacked.
fetch() {
  local url="$1" sha="$2" out="$PREFIX/src/$(basename "$1")"
  curl -fsSL --retry 3 -o "$out" "$url"
  echo "$sha  $out" | sha256sum -c --quiet - || { log "digest mismatch: $url"; exit 1; }
  echo "$out"
}

# Unpacks upstream + Debian's packaging and applies Debian's patch series, but for the
# patches named in $6 (Debian's own packaging plumbing).
unpack() {
  local name="$1" orig="$2" orig_sha="$3" deb="$4" deb_sha="$5" skip=" ${6:-} " dir
  dir="$PREFIX/src/$name"
  mkdir -p "$dir"
  tar -xf "$(fetch "$POOL/$orig" "$orig_sha")" -C "$dir" --strip-components=1
  tar -xf "$(fetch "$POOL/$deb" "$deb_sha")" -C "$dir"
  if [ -f "$dir/debian/patches/series" ]; then
    local p
    while read -r p _; do
      case "$p" in ''|'#'*) continue ;; esac
      [[ $skip == *" $p "* ]] && continue
      patch -d "$dir" -p1 -s --no-backup-if-mismatch < "$dir/debian/patches/$p"
    done < "$dir/debian/patches/series"
  fi
  echo "$dir"
}

# Runs a build step with its output in a log, shown only when the step fails.
quiet() {
  local out="$PREFIX/src/step.log"
  "$@" >"$out" 2>&1 || { tail -n 40 "$out" >&2; log "failed: $*"; exit 1; }
}

cross_cmake() {
  quiet cmake -S "$1" -B "$1/build-mingw" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=$HOST-gcc-posix -DCMAKE_CXX_COMPILER=$HOST-g++-posix -DCMAKE_RC_COMPILER=$HOST-windres \
    -DCMAKE_FIND_ROOT_PATH="/usr/$HOST;$PREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DBUILD_SHARED_LIBS=OFF -Wno-dev "${@:2}"
  quiet cmake --build "$1/build-mingw" -j"$JOBS"
  quiet cmake --install "$1/build-mingw"
}

# Autotools projects; Debian's patches may touch configure.ac, so it is always regenerated.
cross_configure() {
  local dir="$1"; shift
  cd "$dir"
  quiet autoreconf -fi
  quiet ./configure --host=$HOST --prefix="$PREFIX" --enable-static --disable-shared CC=$HOST-gcc-posix "$@"
  quiet make -j"$JOBS"
  quiet make install
  cd - >/dev/null
}

log "brotli"
dir=$(unpack brotli b/brotli/brotli_1.0.9.orig.tar.gz f9e8d81d0405ba66d181529af42a3354f838c939095ff99930da6aa9cdf6fe46 \
  b/brotli/brotli_1.0.9-2.debian.tar.xz ab81b1db852c8d01e0fa5b0b650bb486f32a232b35336828423af50af6fecca0)
cross_cmake "$dir" -DBROTLI_DISABLE_TESTS=ON
# Brotli builds its DLLs too, whatever it is told, and names its static archives -static:
# only the archives stay, under the plain names the .pc files link.
for l in common dec enc; do mv "$PREFIX/lib/libbrotli${l}-static.a" "$PREFIX/lib/libbrotli${l}.a"; done
rm -f "$PREFIX"/lib/*.dll.a "$PREFIX"/bin/*.dll

log "libjpeg-turbo"
dir=$(unpack libjpeg-turbo libj/libjpeg-turbo/libjpeg-turbo_2.1.5.orig.tar.gz \
  254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c \
  libj/libjpeg-turbo/libjpeg-turbo_2.1.5-2.debian.tar.xz cdb2433c2f7101345c1ffa14efb943787c675b86354691a32490845fe4bc9237)
cross_cmake "$dir" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON -DCMAKE_SYSTEM_PROCESSOR=AMD64

log "libsodium"
dir=$(unpack libsodium libs/libsodium/libsodium_1.0.18.orig.tar.gz \
  d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4 \
  libs/libsodium/libsodium_1.0.18-1+deb12u1.debian.tar.xz f410474e46346b06b162defa05b1be26906aeed6cf309e3d4ebe30b4d1350733)
cross_configure "$dir" --disable-pie

log "curl (Schannel, HTTP and HTTPS only)"
dir=$(unpack curl c/curl/curl_7.88.1.orig.tar.gz cdb38b72e36bc5d33d5b8810f8018ece1baa29a8f215b4495e495ded82bbf3c7 \
  c/curl/curl_7.88.1-10+deb12u15.debian.tar.xz 961b78bc48492c5693e4decb352ddd176f343260a8956f48b2887874048ef23b \
  "90_gnutls.patch 99_nss.patch")  # these rename the library for Debian's TLS flavours
cross_configure "$dir" --with-schannel --without-zlib --without-brotli --without-zstd --without-libpsl \
  --without-libidn2 --without-nghttp2 --without-librtmp --without-libssh2 --disable-ldap --disable-ldaps \
  --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb \
  --disable-smtp --disable-gopher --disable-mqtt --disable-manual --disable-ftp --disable-file
# Header-only libraries: Debian's headers, identical on every target.
log "spdlog, fmt and nlohmann-json headers"
cp -r /usr/include/spdlog /usr/include/fmt /usr/include/nlohmann "$PREFIX/include/"

rm -rf "$PREFIX/src"
echo "$WANT" > "$STAMP"
log "done: $PREFIX"
