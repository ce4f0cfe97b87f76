# Shared by the shell tests: a scratch folder removed on exit, and fail(),
# which reports a failed check and lets the script go on to the next one;
# the script ends with `exit $failed`.
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
