pages: 1 built
repeated pages: 2 from posts\.json
built \./webOutput in [0-9]+\.[0-9]{2} s: 3 written, 0 kept, 4 warnings
