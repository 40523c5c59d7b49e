pages: 3 built, 1 copied
repeated pages: 2 from posts\.json
repeated pages: 2 from tags\.json
raw copies: 3 files
built \./webOutput in [0-9]+\.[0-9]{2} s: 11 written, 0 kept, 1 warning
