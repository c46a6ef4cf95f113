@@ITEM
beforeDestroy() {
    let maxId = setInterval(function() {}, 10000);
    for (let id = 1; id <= maxId; id++) {
        clearInterval(id);
    }
    this.kyUnloadOff = true;
}
@@END
});
</script>
</body>
</html>
