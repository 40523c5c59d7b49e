pages: 4 built
built \./webOutput in [0-9]+\.[0-9]{2} s: 4 written, 0 kept, 5 warnings
