#!/bin/sh
# Fetches the CommonMark specification's examples (the npm package
# commonmark-spec, 0.30.0, the version md4c follows) for the Markdown test,
# and writes them as JSON to .deps/commonmark-spec.json. Nothing of it is
# kept in the project. Usage: tools/fetch-commonmark-spec.sh
set -eu
out=.deps/commonmark-spec.json
[ -s "$out" ] && exit 0
command -v npm >/dev/null 2>&1 || { echo "the Markdown test needs npm (Node.js) to fetch commonmark-spec" >&2; exit 1; }
mkdir -p .deps
npm install --no-save --no-audit --no-fund --loglevel=error --prefix .deps commonmark-spec@0.30.0 </dev/null
node -e 'process.stdout.write(JSON.stringify(require("./.deps/node_modules/commonmark-spec").tests))' > "$out.new"
mv "$out.new" "$out"
