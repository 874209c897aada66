# The table of kelBax -s, from the users file.
BEGIN {
  FS = ":"
  printf "Users list:\n\n"
  printf "    %-20s%-40s%-40s%-8s\n", "NICKNAME", "NAME", "EMAIL", "PROFILE"
}
{ printf "%2d. %-20s%-40s%-40s%-2d\n", NR, $2, $5, $6, $4 }
END { printf "\n %d Result(s).\n", NR }
