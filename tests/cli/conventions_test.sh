#!/usr/bin/env bash
# The command-line conventions every program and subcommand keeps: --help and -h print the
# usage on standard output, --version the version, both with status 0; an unknown option is
# named on standard error with status 2; an output folder that cannot be written and a desktop
# window without a display are errors with status 1, at once rather than a crash or a hang.
#   conventions_test.sh KYLD KYLD_MODEL KYLD_CLOUD VERSION
set -uo pipefail
kyld=$1 model=$2 cloud=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL $*" >&2
  sed 's/^/  stdout: /' "$work/out" >&2
  sed 's/^/  stderr: /' "$work/err" >&2
  failed=1
}

# check STATUS STDOUT STDERR COMMAND...: runs the command with no display and no terminal and
# checks its exit status and that each stream has a line matching the pattern ("" leaves the
# stream unchecked, "-" wants it empty). The time limit only turns a hang into a failure.
check() {
  local want=$1 out_pattern=$2 err_pattern=$3 status=0
  shift 3
  local shown="${1##*/} ${*:2}"
  timeout 120 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" < /dev/null > "$work/out" 2> "$work/err" ||
    status=$?
  if [ "$status" = 124 ]; then fail "$shown: still running after 120 s"; return; fi
  [ "$status" = "$want" ] || { fail "$shown: status $status, expected $want"; return; }
  expect_stream "$shown" stdout "$work/out" "$out_pattern"
  expect_stream "$shown" stderr "$work/err" "$err_pattern"
}

expect_stream() {  # shown name file pattern
  local shown=$1 name=$2 file=$3 pattern=$4
  if [ "$pattern" = - ]; then
    [ ! -s "$file" ] || fail "$shown: $name should be empty"
  elif [ -n "$pattern" ] && ! grep -qE -- "$pattern" "$file"; then
    fail "$shown: no $name line matches /$pattern/"
  fi
}

subcommands="version detect screenshot handshake landmarks session demo cameras"

# Usage and version, for each program and each kyld subcommand.
for flag in --help -h; do
  check 0 '^usage: kyld ' - "$kyld" "$flag"
  for sub in $subcommands; do check 0 "^usage: kyld $sub" - "$kyld" "$sub" "$flag"; done
  check 0 '^usage: kyld-model ' - "$model" "$flag"
  check 0 '^usage: kyld-cloud ' - "$cloud" "$flag"
done
check 0 "^kyld $version\$" - "$kyld" --version
for sub in $subcommands; do check 0 "^kyld $version\$" - "$kyld" "$sub" --version; done
check 0 "^kyld-model $version\$" - "$model" --version
check 0 "^kyld-cloud $version\$" - "$cloud" --version
# The option is answered wherever it stands, before any file is opened or value is read.
check 0 '^usage: kyld landmarks' - "$kyld" landmarks --help
check 0 '^usage: kyld session' - "$kyld" session --living-type 6235 --source camera:/dev/null --help

# Unknown options and bad values are named.
check 2 - "^kyld: unknown option '--frob'\$" "$kyld" --frob
check 2 - "^kyld: unknown command 'frob'\$" "$kyld" frob
for sub in $subcommands; do check 2 - "^kyld $sub: unknown option '--frob'\$" "$kyld" "$sub" --frob; done
check 2 - "^kyld session: missing or bad value for --living-type\$" "$kyld" session --source virtual --living-type x
check 2 - "^kyld screenshot: --out is required\$" "$kyld" screenshot --window-switch-type 2 --living-type 6235
check 2 - "^kyld handshake: unknown option '--frob'\$" "$kyld" handshake 26 --frob
check 2 - "^kyld-model: unknown option '--frob'\$" "$model" info --frob
check 2 - "^kyld-model: unknown command 'frob'\$" "$model" frob
check 2 - "^kyld-cloud: unknown option '--frob'\$" "$cloud" --frob
check 2 - "^kyld demo: a folder of portraits needs --attacks\$" "$kyld" demo --portraits "$work" --out "$work/demo"

# A folder of portraits that has none, or cannot be listed.
check 1 '' "^kyld demo: no PNG or JPEG portrait in $work\$" "$kyld" demo --attacks --portraits "$work" --out "$work/demo"
check 1 '' '^kyld demo: cannot list the portraits in /nonexistent' \
  "$kyld" demo --attacks --portraits /nonexistent --out "$work/demo"

# Output folders that cannot be written.
check 1 '' '^kyld demo: cannot write to the output folder /proc/x' "$kyld" demo --out /proc/x
check 1 '' '^kyld demo: cannot write to the output folder .*: Not a directory' "$kyld" demo --out "$0"
check 1 '' '^kyld session: cannot write to the output folder /proc/x' \
  "$kyld" session --living-type 6235 --source virtual --out /proc/x
check 1 '' '^kyld screenshot: cannot write /proc/x/screen.png' \
  "$kyld" screenshot --window-switch-type 2 --living-type 6235 --out /proc/x/screen.png

# Desktop windows without a display, none named or one that cannot be reached.
check 1 '' '^kyld screenshot: .*needs a display' \
  "$kyld" screenshot --window-switch-type 2 --living-type 6235 --out "$work/screen.png" --show
check 1 '' '^kyld screenshot: cannot open a desktop window' \
  env DISPLAY=:987 "$kyld" screenshot --window-switch-type 2 --living-type 6235 --out "$work/screen.png" --show
check 1 '' '^kyld session: .*needs a display' "$kyld" session --living-type 6235 --source virtual --window
check 1 '' '^kyld demo: .*needs a display' "$kyld" demo --window --out "$work/demo"

exit $failed
