/*[methods_start]*/methods: {
@@ITEM
ToWebsite(e, n) {
    if (n == "") {
        window.location.href = e;
    } else {
        let link = document.createElement("a");
        link.href = e;
        link.target = n;
        link.click();
    }
},
@@END
@@ITEM
kyInputClick(e) {
    document.getElementById(e).click();
},
@@END
@@ITEM
kyInputChange(fid, e) {
    let files = document.getElementById(e + "__inp").files;
    for (let i = 0; i < files.length; i++) {
        console.log(files[i].name);
        axios.post('/kivra/post','{"m":"event","i":"'+fid+'","c":"'+e+'","e":"getfilename","v":"'+escape(files[i].name)+'"}');
    }
},
@@END
@@ITEM
filterHandler(value, row, column) {
    return row[column['property']] === value;
},
@@END
@@ITEM
kyInputSubmit(fid, destdir) {
    let me = this;
    if (this.ky_upload__formhandle > 0) {
        fid = this.ky_upload__formhandle;
        this.ky_upload__formhandle = 0;
    }
    let inp = document.getElementById("kivra__inp");
    for (let i = 0; i < inp.files.length; i++) {
        let body = new FormData();
        body.append("file", inp.files[i]);
        let config = {headers:{"Content-Type":"multipart/form-data","clientid":'[!handle!]',"destdir":destdir,"shuntflag":[!shuntflag!]}};
        axios.post('/kivra/post','{"m":"event","i":"'+fid+'","c":"@@NAME@@","e":"onstartdock","v":"__start__"}',config).then(resp =>{me.procResp(resp.data);});
        axios.post('/upload',body,config).then(() =>{
            axios.post('/kivra/post','{"m":"event","i":"'+fid+'","c":"@@NAME@@","e":"onenddock","v":"__success__"}',config).then(resp =>{me.procResp(resp.data);});
            inp.value = null;
        });
    }
},
@@END
@@ITEM
beforeunloadHandler(e) {
    e = e || window.event;
    if (e && !this.kyUnloadOff) {
        axios.post('/kivra/post','{"m":"onbeforeunload","i":[!handle!]}',{headers:{shuntflag:[!shuntflag!]}});
    }
},
@@END
