mkfifo webInput/feed.json
