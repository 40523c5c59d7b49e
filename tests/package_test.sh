#!/bin/sh
# The Debian package, checked as a user would meet it: lintian finds no
# error, and the programs extracted from it (not installed system-wide)
# build the starter site and serve it from their installed places.
# make install, from the same build, installs exactly the package's files.
# Its documents hold the example sites as examples/ holds them, each built
# by the packaged program without a warning, and the reference its README
# leads to.
# Usage: tests/package_test.sh PACKAGE.deb BUILD
set -eu
deb=$1
build=$2
source=$(cd "$(dirname "$0")/.." && pwd)
echo "package: $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
lintian --fail-on error --tag-display-limit 0 "$deb"

root=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$root"' EXIT
server=""
dpkg-deb -x "$deb" "$root/fs"
cmake --install "$build" --prefix "$root/installed/usr" > /dev/null
(cd "$root/fs" && find . -type f | sort) > "$root/package-files"
(cd "$root/installed" && find . -type f | sort) > "$root/installed-files"
diff "$root/package-files" "$root/installed-files" ||
  { echo "package test: make install and the package hold other files" >&2; exit 1; }
doc="$root/fs/usr/share/doc/pavimero"
diff -r -x webOutput -x .pavimero -x .gitignore "$source/examples" "$doc/examples" ||
  { echo "package test: the package's examples are not those of examples/" >&2; exit 1; }
for link in $(grep -o '](docs/[^)#]*' "$doc/README.md" | cut -c3-); do
  test -f "$doc/$link" || { echo "package test: the README leads to $link, which the package lacks" >&2; exit 1; }
done
site="$root/site"
mkdir "$site"
# As root, the programs run as the user nobody, who may write only the site:
# a fault of theirs cannot reach the rest of the machine.
as=""
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$root"
  chown nobody:nogroup "$site"
  as="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi
cd "$site"
$as "$root/fs/usr/bin/pavimero" init > /dev/null
$as "$root/fs/usr/bin/pavimero" --strict > /dev/null
grep -q '<a href="/" aria-current="page">Home</a>' webOutput/index.html
# The highlighting plugin is found in its installed place.
code="$root/code"
mkdir -p "$code/webInput/posts"
printf '{"edition": 2, "RepeatPages": [{"htmlPage": "post.html", "data": "posts/*.md", "output": "{{pageName}}.html"}]}\n' > "$code/webInput/pavimeroConfig.json"
printf '{{body}}\n' > "$code/webInput/post.html"
printf '```cpp\nint x = 1;\n```\n' > "$code/webInput/posts/a.md"
[ -z "$as" ] || chown -R nobody:nogroup "$code"
(cd "$code" && $as "$root/fs/usr/bin/pavimero" --strict > /dev/null)
grep -q 'class="hl-' "$code/webOutput/a.html" ||
  { echo "package test: code is not highlighted by the installed plugin" >&2; exit 1; }
test -f webInput/pavimeroConfig.schema.json
for example in "$doc"/examples/*/; do
  name=$(basename "$example")
  mkdir "$root/example-$name"
  cp -R "$example/webInput" "$root/example-$name/"
  [ -z "$as" ] || chown -R nobody:nogroup "$root/example-$name"
  (cd "$root/example-$name" && $as "$root/fs/usr/bin/pavimero" --strict > /dev/null) ||
    { echo "package test: the shipped example $name does not build without warnings" >&2; exit 1; }
done

$as "$root/fs/usr/bin/pavimero" serve --port 0 > "$root/serve.log" 2>&1 &
server=$!
url=""
for _ in $(seq 100); do
  url=$(sed -n 's|^pavimero serve: \(http://[^ ]*\) .*|\1|p' "$root/serve.log")
  # The address comes as the server listens; the pages once it has built.
  [ -n "$url" ] && grep -q '^pavimero serve: built' "$root/serve.log" && break
  sleep 0.1
done
[ -n "$url" ] || { cat "$root/serve.log"; echo "package test: the server did not start" >&2; exit 1; }
curl -fsS "$url" | grep -q 'The newest posts'
kill "$server"
wait "$server" 2>/dev/null || true
server=""
echo "package test: every check passed"
