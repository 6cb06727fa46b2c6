# shellcheck shell=bash
# Sourced by the benches. A virtual machine whose balloon reports free pages
# to its host gives each page back as soon as it is free: the next write that
# lands on one waits for the host to supply it again (some microseconds a
# page, over a second for 440 MB of page cache). Files a bench removes free
# their pages between runs, so which run pays depends on when the host took
# them back.
#
# The setting belongs to the whole machine, so a bench changes it only when
# asked (FENRO_BENCH_HOLD_FREE_PAGES=1, as root, where the balloon has the
# setting): pages are then kept for a minute after they are freed while the
# bench runs. The value found first is saved in $fenro_free_page_hold, beside
# one file per bench holding the pages; the last bench to let go puts it back.
# A bench killed before it let go leaves its file, and the next bench that lets
# go, finding no live holder, puts the saved value back all the same. The
# folder is in /run, which a restart empties as it resets the setting.
#
#   bash scripts/hold-free-pages.sh --put-back   puts the saved value back now

fenro_free_page_delay=/sys/module/page_reporting/parameters/min_free_ms
fenro_free_page_hold=/run/fenro-bench-free-pages
fenro_free_pages_held=

# Removes the files of holders that are no longer running.
forget_gone_holders() {
  local holder
  for holder in "$fenro_free_page_hold"/holder.*; do
    [[ -e $holder ]] || continue
    kill -0 "${holder##*.}" 2>/dev/null || rm -f "$holder"
  done
}

hold_free_pages() {
  if [[ ${FENRO_BENCH_HOLD_FREE_PAGES:-0} != 1 ]]; then
    [[ -w $fenro_free_page_delay ]] &&
      echo "Free pages go back to the VM's host as the machine is set" \
        "(FENRO_BENCH_HOLD_FREE_PAGES=1 keeps them for a minute during the bench)."
    return 0
  fi
  [[ -w $fenro_free_page_delay ]] || return 0
  mkdir -p "$fenro_free_page_hold" || return 0
  # The first value is saved once, whole (a rename), and never replaced while
  # a holder, or a file of one killed, is left.
  if [[ ! -e $fenro_free_page_hold/before ]]; then
    cat "$fenro_free_page_delay" >"$fenro_free_page_hold/before.$$" &&
      mv -n "$fenro_free_page_hold/before.$$" "$fenro_free_page_hold/before"
    rm -f "$fenro_free_page_hold/before.$$"
  fi
  : >"$fenro_free_page_hold/holder.$$"
  fenro_free_pages_held=1
  if echo 60000 >"$fenro_free_page_delay" 2>/dev/null; then
    echo "Free pages kept from the host for a minute during the bench" \
      "(min_free_ms $(cat "$fenro_free_page_hold/before") -> 60000, put back at the end)."
  fi
}

let_go_of_free_pages() {
  [[ -n $fenro_free_pages_held ]] || return 0
  fenro_free_pages_held=
  rm -f "$fenro_free_page_hold/holder.$$"
  put_back_free_page_delay
}

# Puts the saved value back once no bench holds the pages any more.
put_back_free_page_delay() {
  [[ -e $fenro_free_page_hold/before ]] || return 0
  forget_gone_holders
  compgen -G "$fenro_free_page_hold/holder.*" >/dev/null && return 0
  cat "$fenro_free_page_hold/before" >"$fenro_free_page_delay" 2>/dev/null &&
    rm -rf "$fenro_free_page_hold"
}

if [[ ${BASH_SOURCE[0]} == "$0" && ${1:-} == --put-back ]]; then
  put_back_free_page_delay
fi
