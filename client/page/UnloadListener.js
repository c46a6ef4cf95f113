window.addEventListener('beforeunload', e => this.beforeunloadHandler(e));
