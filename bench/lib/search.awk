# The table of kelBax -S username=PATTERN: the accounts whose name holds pattern, letters folded.
BEGIN {
  FS = ":"
  pattern = toupper(pattern)
  printf "Search results:\n\n"
  printf "    %-20s%-34s%-40s%-8s\n", "NICKNAME", "NAME", "EMAIL", "PROFILE"
}
index(toupper($5), pattern) { printf "%2d. %-20s%-40s%-40s%-2d\n", ++found, $2, $5, $6, $4 }
END { printf "\n Total: %d.\n", found }
