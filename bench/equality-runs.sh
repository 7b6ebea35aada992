# shellcheck shell=bash
# The record-or-compare loop of the frame-by-frame equality scripts (bench/*-equality.sh),
# sourced by each of them:
#   equality_begin REFERENCE_DIR LIMIT   records when REFERENCE_DIR is empty or missing,
#                                        compares otherwise; at most LIMIT runs at a time
#   equality_run LABEL FILE COMMAND...   records COMMAND's output into FILE, or compares
#                                        it with FILE: "same: LABEL", or "DIFFERENT: LABEL"
#                                        and the first differing lines
#   equality_end MESSAGE                 waits for every run, prints MESSAGE when it
#                                        recorded and exits 1 if any run failed or differed
# The runs go in the background, so COMMAND may be a function of the script.

equality_begin() {
  equality_limit=$2 equality_status=0 equality_record=false
  [ -d "$1" ] && [ -n "$(ls -A "$1")" ] || equality_record=true
  mkdir -p "$1"
}

equality_run() {
  local label=$1 out=$2
  shift 2
  if $equality_record; then
    "$@" > "$out" &
  else
    (if cmp -s <("$@") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$@") "$out" | head -4; exit 1; fi) &
  fi
  # At most LIMIT at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge "$equality_limit" ]; do wait -n || equality_status=1; done
}

equality_end() {
  while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || equality_status=1; done
  $equality_record && echo "$1"
  exit "$equality_status"
}
