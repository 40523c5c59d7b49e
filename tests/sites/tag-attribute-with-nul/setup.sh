# The page holds a NUL byte inside the data value.
printf '<ul>\n<pavimero-template html=t.html data="d.json\000.bak"></pavimero-template>\n</ul>\n' > webInput/index.html
