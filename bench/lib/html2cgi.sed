# What html2cgi does to a page: carriage returns dropped, empty lines skipped, backslashes and quotes
# escaped, percent signs doubled, each line wrapped in a printf statement.
s/\r//g
/^$/d
s/[\\"']/\\&/g
s/%/%%/g
s/.*/printf ("&");/
