repeated pages: 2 from posts/\*\.md
built \./webOutput in [0-9]+\.[0-9]{2} s: 2 written, 0 kept, 0 warnings
