# shellcheck shell=bash
# Sourced by the benches. A virtual machine whose balloon reports free pages
# to its host gives each page back as soon as it is free: the next write that
# lands on one waits for the host to supply it again (some microseconds a
# page, over a second for 440 MB of page cache). Files a bench removes free
# their pages between runs, so which run pays depends on when the host took
# them back. Where the kernel lets us (root, and a balloon with a delay
# setting), pages are kept for a minute after they are freed while the bench
# runs, and the setting is put back when it ends. Elsewhere nothing changes.

fenro_free_page_delay=/sys/module/page_reporting/parameters/min_free_ms
fenro_free_page_delay_before=

hold_free_pages() {
  [[ -w $fenro_free_page_delay ]] || return 0
  fenro_free_page_delay_before=$(cat "$fenro_free_page_delay")
  if echo 60000 >"$fenro_free_page_delay" 2>/dev/null; then
    echo "Free pages kept from the host for a minute during the bench" \
      "(min_free_ms $fenro_free_page_delay_before -> 60000, put back at the end)."
  else
    fenro_free_page_delay_before=
  fi
}

let_go_of_free_pages() {
  [[ -n $fenro_free_page_delay_before ]] || return 0
  echo "$fenro_free_page_delay_before" >"$fenro_free_page_delay" 2>/dev/null || true
  fenro_free_page_delay_before=
}
