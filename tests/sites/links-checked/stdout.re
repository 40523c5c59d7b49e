pages: 6 built, 1 copied
repeated pages: 3 from posts\.json
raw copies: 1 file
built \./webOutput in [0-9]+\.[0-9]{2} s: 11 written, 0 kept, 11 warnings
